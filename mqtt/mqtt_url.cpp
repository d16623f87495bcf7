// Parsing of the --mqtt address.
#include "mqtt_url.h"

#include <cctype>

namespace varlo {

bool ParseMqttUrl(const std::string& url, MqttConfig& config, std::string& error) {
    std::string rest;
    bool tls = false;
    // rfind from position 0 is a prefix test, and the scheme must be lower case.
    if (url.rfind("mqtt://", 0) == 0) {
        rest = url.substr(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
        rest = url.substr(8);
        tls = true;
    } else {
        error = "the broker address must start with mqtt:// or mqtts://";
        return false;
    }
    // With no slash, substr(0, npos) takes the whole rest as authority and the prefix stays empty.
    const size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    std::string prefix = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();

    std::string user;
    // The last '@' splits the user from the host, so a user name may itself contain '@'.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        user = authority.substr(0, at);
        authority = authority.substr(at + 1);
        // A colon in the user part would be user:password, which the address may not carry.
        if (user.find(':') != std::string::npos) {
            error =
                "a password in the broker address is refused; give it with "
                "--mqtt-password-file";
            return false;
        }
        if (user.empty()) {
            error = "the user name before '@' is empty";
            return false;
        }
    }

    std::string host;
    std::string port;
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) {
            error = "the IPv6 address has no closing ']'";
            return false;
        }
        // The host is taken without its brackets.
        host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                error = "unexpected text after the IPv6 address";
                return false;
            }
            port = after.substr(1);
        }
    } else {
        // Without brackets the first colon splits, so an IPv6 address such as fe80::1 fails as a
        // port below.
        const size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos)
            port = authority.substr(colon + 1);
    }
    if (host.empty()) {
        error = "the broker address names no host";
        return false;
    }
    int portNumber = tls ? 8883 : 1883;
    // "host:" with nothing after the colon is rejected too. authority is not empty here, because
    // host is not.
    if (!port.empty() || authority.back() == ':') {
        // More than five digits are rejected before the loop, so the sum cannot overflow an int;
        // "65536" passes the digit test and then fails the range test.
        if (port.empty() || port.size() > 5) {
            error = "the port '" + port + "' is not a number from 1 to 65535";
            return false;
        }
        portNumber = 0;
        for (char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c))) {
                error = "the port '" + port + "' is not a number from 1 to 65535";
                return false;
            }
            portNumber = portNumber * 10 + (c - '0');
        }
        if (portNumber < 1 || portNumber > 65535) {
            error = "the port '" + port + "' is not a number from 1 to 65535";
            return false;
        }
    }
    config.host = host;
    config.port = portNumber;
    config.tls = tls;
    config.user = user;
    config.prefix = prefix.empty() ? MqttConfig().prefix : prefix;
    return true;
}

}  // namespace varlo
