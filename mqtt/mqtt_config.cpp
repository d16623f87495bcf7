// Station name default, topic names and the checks of the broker settings.
#include "mqtt_config.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>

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

// What MQTT refuses in a UTF-8 string (a topic, the client id, the user name), as the
// library checks it: "" when nothing.
std::string TextProblem(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char lead = p[i];
        size_t length = 1;
        uint32_t code = lead;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07;
        } else if (lead >= 0xE0) {
            length = 3, code = lead & 0x0F;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1F;
        } else if (lead >= 0x80) {
            return "is not valid UTF-8";
        }
        if (lead >= 0xF5 || i + length > n)
            return "is not valid UTF-8";
        for (size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return "is not valid UTF-8";
            code = code << 6 | (p[i + k] & 0x3F);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return "is not valid UTF-8";
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
            return "holds a control character";
        if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE)
            return "holds a non-character";
        i += length;
    }
    return {};
}

// `text` for an error line: bytes below 0x20, 0x7F and those of broken UTF-8 as \xNN.
std::string Shown(const std::string& text) {
    if (TextProblem(text).empty())
        return text;
    std::string shown;
    for (const unsigned char c : text) {
        if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

}  // namespace

std::string ClientId(const std::string& station, long pid) {
    std::string id = "varlo-" + station;
    if (id.size() > 40) {
        // Cut before a character, never inside one.
        size_t cut = 40;
        while (cut > 0 && (static_cast<unsigned char>(id[cut]) & 0xC0) == 0x80)
            --cut;
        id.resize(cut);
    }
    return id + "-" + std::to_string(pid);
}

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
    // Names go to the library as MQTT strings, which refuses these bytes with a vague error.
    const std::string station = EffectiveStation(c.station);
    const struct {
        const char* what;
        const std::string& text;
    } names[] = {{"broker host", c.host},
                 {"topic prefix", c.prefix},
                 {"station name", station},
                 {"user name", c.user}};
    for (const auto& name : names) {
        if (const std::string problem = TextProblem(name.text); !problem.empty())
            return std::string("the ") + name.what + " '" + Shown(name.text) + "' " + problem;
    }
    if (HasWildcard(c.prefix))
        return "the topic prefix '" + c.prefix + "' holds a wildcard (+ or #)";
    if (!c.prefix.empty() && (c.prefix.front() == '/' || c.prefix.back() == '/'))
        return "the topic prefix '" + c.prefix + "' starts or ends with '/'";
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
