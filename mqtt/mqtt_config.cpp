// Station name default, topic names and the checks of the broker settings.
#include "mqtt_config.h"

#include <unistd.h>

#include <climits>

namespace varlo {
namespace {

std::string Topic(const std::string& prefix, const std::string& station, const char* leaf) {
    std::string t;
    if (!prefix.empty())
        t = prefix + "/";
    return t + station + "/" + leaf;
}

// A topic level may not hold the wildcards, and no part of a topic may hold NUL; the station
// is one level, so it may not hold '/' either.
bool HasWildcard(const std::string& text) {
    return text.find_first_of("+#") != std::string::npos || text.find('\0') != std::string::npos;
}

}  // namespace

std::string EffectiveStation(const std::string& station) {
    if (!station.empty())
        return station;
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0')
        return name;
    return "varlo";
}

std::string CheckMqttConfig(const MqttConfig& c) {
    if (c.host.empty())
        return "no broker host is set";
    if (c.port < 1 || c.port > 65535)
        return "the broker port " + std::to_string(c.port) + " is not in 1..65535";
    if (HasWildcard(c.prefix))
        return "the topic prefix '" + c.prefix + "' holds a wildcard (+ or #)";
    if (!c.prefix.empty() && (c.prefix.front() == '/' || c.prefix.back() == '/'))
        return "the topic prefix '" + c.prefix + "' starts or ends with '/'";
    const std::string station = EffectiveStation(c.station);
    if (HasWildcard(station) || station.find('/') != std::string::npos)
        return "the station name '" + station + "' holds '/', '+' or '#'";
    if (c.certfile.empty() != c.keyfile.empty())
        return "a client certificate needs both the certificate and the key file";
    if (c.queueLimit == 0)
        return "the queue holds no call";
    return {};
}

std::string CallsTopic(const std::string& prefix, const std::string& station) {
    return Topic(prefix, station, "calls");
}

std::string StatusTopic(const std::string& prefix, const std::string& station) {
    return Topic(prefix, station, "status");
}

}  // namespace varlo
