// What the MQTT output needs to reach its broker and name its topics, and the checks of those
// values. Plain C++; filled by the runtime from the settings and by varlo-decode from its
// options, on the main thread.
#pragma once

#include <cstddef>
#include <string>

namespace varlo {

struct MqttConfig {
    std::string host = "localhost";
    int port = 1883;
    bool tls = false;
    std::string cafile;    // empty with `tls`: the system's CA directory
    std::string certfile;  // client certificate, optional; needs `keyfile`
    std::string keyfile;
    std::string user;      // empty: no login
    std::string password;  // a secret: never logged, never part of an error text
    std::string prefix = "varlo";
    std::string station;  // empty: the machine's host name (see EffectiveStation)
    // Calls handed over and not yet acknowledged by the broker; beyond it calls are dropped
    // and counted.
    size_t queueLimit = 10000;
    int keepaliveSeconds = 30;

    bool operator==(const MqttConfig&) const = default;
};

// `station`, or the host name when it is empty ("varlo" when even that is unknown).
std::string EffectiveStation(const std::string& station);

// "" when `config` can be used, else a one-line reason that names the offending value
// (never the password; control characters and broken UTF-8 written as \xNN). The station is
// checked as EffectiveStation gives it. Names with control characters or that are not UTF-8
// are refused here, before the library sees them.
std::string CheckMqttConfig(const MqttConfig& config);

// The client id: "varlo-<station>" cut to 40 bytes (at a character boundary), "-<pid>".
std::string ClientId(const std::string& station, long pid);

// Topics: <prefix>/<station>/calls carries the calls, <prefix>/<station>/status the retained
// "online"/"offline" of the station. An empty prefix leaves its level out.
std::string CallsTopic(const std::string& prefix, const std::string& station);
std::string StatusTopic(const std::string& prefix, const std::string& station);

}  // namespace varlo
