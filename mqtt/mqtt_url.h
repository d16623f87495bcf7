// The broker address of varlo-decode's --mqtt option:
//   mqtt://[user@]host[:port]/prefix     plain TCP, port 1883 by default
//   mqtts://[user@]host[:port]/prefix    TLS, port 8883 by default
// Without a prefix the default one ("varlo") is used.
// An IPv6 address goes in brackets ([::1]). A password is never taken from the address; it
// comes from a file. Plain C++, called once at start-up.
#pragma once

#include <string>

#include "mqtt_config.h"

namespace varlo {

// Fills host, port, tls, user and prefix of `config`; false with a one-line `error` for a
// malformed address or one that carries a password.
bool ParseMqttUrl(const std::string& url, MqttConfig& config, std::string& error);

}  // namespace varlo
