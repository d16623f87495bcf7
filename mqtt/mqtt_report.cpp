// The English texts of the MQTT output's reports.
#include "mqtt_report.h"

namespace varlo {

// Gives one line for each kind. `where` is the host:port that the publisher's Report fills in.
std::string MqttReportText(const MqttReport& r) {
    using Kind = MqttReport::Kind;
    // Appended to the unreachable and lost texts, the kinds after which calls stay queued.
    const std::string kept = "; calls are kept and sent when it is back";
    switch (r.kind) {
        case Kind::kConnected:
            return "connected to the broker at " + r.where + ", publishing to " + r.detail;
        case Kind::kUnreachable:
            return "cannot reach the broker at " + r.where + ": " + r.detail + kept;
        case Kind::kLost:
            return "lost the broker at " + r.where + ": " + r.detail + kept;
        case Kind::kRefused: {
            std::string text = "the broker at " + r.where + " refused the connection: " + r.detail;
            if (r.hint == MqttReport::Hint::kWantsLogin)
                text += " (it wants a user name and password)";
            else if (r.hint == MqttReport::Hint::kCheckLogin)
                text += " (check the user name and password)";
            return text;
        }
        case Kind::kQueueFull:
            // count is the queue's limit, so 100 gives "the queue is full (100 calls wait for the
            // broker)…".
            return "the queue is full (" + std::to_string(r.count) +
                   " calls wait for the broker): new calls are dropped";
        case Kind::kDroppedWhileFull:
            return std::to_string(r.count) + " calls were dropped while the queue was full";
        case Kind::kNotQueued:
            return "a call could not be queued: " + r.detail;
        case Kind::kNotPublished:
            return std::to_string(r.count) +
                   " calls were not published: the broker did not take them";
        case Kind::kOff:
            return "the output is off: " + r.detail;
    }
    // Reached only for a value outside the enumerators, and gives an empty text.
    return {};
}

}  // namespace varlo
