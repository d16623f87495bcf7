// MqttReport: one thing the MQTT output tells its user (connected, broker unreachable or
// lost, refused, the queue full, calls dropped or lost, the output off), with the values the
// text needs. MqttReportText gives the English one-line text varlo-decode prints; the desktop
// program words the same report in the user's language. Plain C++.
#pragma once

#include <cstdint>
#include <string>

namespace varlo {

struct MqttReport {
    enum class Kind {
        kConnected,         // detail: the calls topic
        kUnreachable,       // detail: the reason; calls are kept
        kLost,              // detail: the reason; calls are kept
        kRefused,           // detail: the broker's reason; hint: what to check
        kQueueFull,         // count: the queue's limit; new calls are dropped
        kDroppedWhileFull,  // count: calls dropped while the queue was full
        kNotQueued,         // detail: the library's reason
        kNotPublished,      // count: calls the broker did not take before the output stopped
        kOff,               // detail: why the settings cannot work
    };
    enum class Hint { kNone, kWantsLogin, kCheckLogin };

    Kind kind = Kind::kConnected;
    std::string where;   // the broker as host:port
    std::string detail;  // see the kinds; never holds the password
    uint64_t count = 0;
    Hint hint = Hint::kNone;

    bool operator==(const MqttReport&) const = default;
};

std::string MqttReportText(const MqttReport& report);

}  // namespace varlo
