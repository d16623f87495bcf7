// The --mqtt address, the checks of the broker settings and the topic names.
#include "mqtt_config.h"

#include <gtest/gtest.h>

#include "mqtt_url.h"

namespace varlo {
namespace {

TEST(MqttUrl, AddressesAreReadOrRefusedWithAReason) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
        bool tls;
        const char* user;
        const char* prefix;
        const char* errorPart;
    } cases[] = {
        {"mqtt://broker.lan/varlo", true, "broker.lan", 1883, false, "", "varlo", ""},
        {"mqtt://ham@10.0.0.5:1884/sites/north", true, "10.0.0.5", 1884, false, "ham",
         "sites/north", ""},
        {"mqtts://ham@broker:8884/p/", true, "broker", 8884, true, "ham", "p", ""},
        {"mqtts://broker", true, "broker", 8883, true, "", "varlo", ""},
        {"mqtt://[::1]:1999/x", true, "::1", 1999, false, "", "x", ""},
        {"mqtt://u:secret@broker/x", false, "", 0, false, "", "", "--mqtt-password-file"},
        {"http://broker/x", false, "", 0, false, "", "", "mqtt://"},
        {"mqtt:///x", false, "", 0, false, "", "", "no host"},
        {"mqtt://@broker/x", false, "", 0, false, "", "", "user name"},
        {"mqtt://broker:0/x", false, "", 0, false, "", "", "1 to 65535"},
        {"mqtt://broker:65536/x", false, "", 0, false, "", "", "1 to 65535"},
        {"mqtt://broker:12ab/x", false, "", 0, false, "", "", "1 to 65535"},
        {"mqtt://broker:/x", false, "", 0, false, "", "", "1 to 65535"},
        {"mqtt://[::1/x", false, "", 0, false, "", "", "']'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        MqttConfig config;
        std::string error;
        ASSERT_EQ(ParseMqttUrl(c.url, config, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
            EXPECT_EQ(error.find("secret"), std::string::npos) << "the password is repeated";
            continue;
        }
        EXPECT_EQ(config.host, c.host);
        EXPECT_EQ(config.port, c.port);
        EXPECT_EQ(config.tls, c.tls);
        EXPECT_EQ(config.user, c.user);
        EXPECT_EQ(config.prefix, c.prefix);
    }
}

TEST(MqttConfigCheck, BadValuesAreNamedAndThePasswordNever) {
    struct Case {
        const char* what;
        void (*change)(MqttConfig&);
        const char* errorPart;
    } cases[] = {
        {"defaults", [](MqttConfig&) {}, nullptr},
        {"no host", [](MqttConfig& c) { c.host.clear(); }, "host"},
        {"port", [](MqttConfig& c) { c.port = 70000; }, "70000"},
        {"wildcard prefix", [](MqttConfig& c) { c.prefix = "a/+/b"; }, "prefix"},
        {"slash prefix", [](MqttConfig& c) { c.prefix = "/a"; }, "prefix"},
        {"station level", [](MqttConfig& c) { c.station = "north/2"; }, "station"},
        {"station wildcard", [](MqttConfig& c) { c.station = "n#"; }, "station"},
        {"cert without key", [](MqttConfig& c) { c.tls = true, c.certfile = "c.pem"; }, "key"},
        {"empty queue", [](MqttConfig& c) { c.queueLimit = 0; }, "queue"},
        // Names the library would refuse with a vague error ("Success", "Bad file descriptor").
        {"station with a newline", [](MqttConfig& c) { c.station = "north\n"; },
         "station name 'north\\x0A' holds a control character"},
        {"station with ESC",
         [](MqttConfig& c) {
             c.station =
                 "\x1b"
                 "c";
         },
         "control character"},
        {"station with DEL", [](MqttConfig& c) { c.station = "a\x7f"; }, "control character"},
        {"station with a C1 control", [](MqttConfig& c) { c.station = "a\xc2\x85"; },
         "control character"},
        {"station in Latin-1", [](MqttConfig& c) { c.station = "M\xfcnchen"; },
         "station name 'M\\xFCnchen' is not valid UTF-8"},
        {"station cut inside a character", [](MqttConfig& c) { c.station = "M\xc3"; },
         "not valid UTF-8"},
        {"overlong slash", [](MqttConfig& c) { c.station = "a\xc0\xaf"; }, "not valid UTF-8"},
        {"surrogate", [](MqttConfig& c) { c.station = "\xed\xa0\x80"; }, "not valid UTF-8"},
        {"non-character", [](MqttConfig& c) { c.station = "\xef\xbf\xbf"; }, "non-character"},
        {"prefix with a tab", [](MqttConfig& c) { c.prefix = "a\tb"; }, "topic prefix"},
        {"prefix with NUL", [](MqttConfig& c) { c.prefix = std::string("a\0b", 3); }, "prefix"},
        {"user in Latin-1", [](MqttConfig& c) { c.user = "J\xf6rg"; }, "user name"},
        {"host with CR", [](MqttConfig& c) { c.host = "broker\r"; }, "broker host"},
        {"UTF-8 station", [](MqttConfig& c) { c.station = "M\xc3\xbcnchen \xe2\x82\xac"; },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MqttConfig config;
        config.station = "north";
        config.password = "pw-xyz";
        c.change(config);
        const std::string error = CheckMqttConfig(config);
        if (c.errorPart == nullptr) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        }
        EXPECT_EQ(error.find("pw-xyz"), std::string::npos);
    }
}

// The client id is cut to 40 bytes before a character, never inside one.
TEST(MqttTopics, ClientIdKeepsWholeCharacters) {
    EXPECT_EQ(ClientId("north", 42), "varlo-north-42");
    // "varlo-" and 21 bytes, then two-byte characters: byte 40 is inside the seventh.
    const std::string lead(21, 'x');
    std::string station = lead;
    std::string six;
    for (int i = 0; i < 10; ++i)
        station += "\xc3\xbc";
    for (int i = 0; i < 6; ++i)
        six += "\xc3\xbc";
    const std::string id = ClientId(station, 7);
    EXPECT_EQ(id, "varlo-" + lead + six + "-7");
    MqttConfig c;
    c.station = id;
    EXPECT_EQ(CheckMqttConfig(c), "");
}

TEST(MqttTopics, StationBelowThePrefix) {
    EXPECT_EQ(CallsTopic("varlo", "north"), "varlo/north/calls");
    EXPECT_EQ(StatusTopic("sites/a", "north"), "sites/a/north/status");
    EXPECT_EQ(CallsTopic("", "north"), "north/calls");
    // An empty station name stands for the host name, never for an empty topic level.
    EXPECT_FALSE(EffectiveStation("").empty());
    EXPECT_EQ(EffectiveStation("north"), "north");
}

}  // namespace
}  // namespace varlo
