// Options of varlo-decode. Parsing is separate from main() so the rules can be tested;
// settings given on the command line override single values of the defaults or, with
// --settings, of the user's saved settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli_args.h"
#include "mqtt_config.h"
#include "sdr_options.h"

namespace varlo {

struct Settings;

struct DecodeOptions {
    // Input: a recording (path or "-"), a list file, a capture device or a serial device.
    std::string input;
    bool raw = false;
    int rawRate = 22050;
    bool acCoupling = true;
    std::string load;           // --load FILE.kvx
    std::string alsa;           // --alsa DEVICE
    bool listDevices = false;   // --list-devices
    bool viaSerial = false;     // --via-serial: through a data slicer and the serial driver
    std::string serialDevice;   // --serial-device PATH
    std::optional<int> rxline;  // 0 CTS, 1 DSR
    SdrOptions sdr;             // --iq FILE / --sdr ARGS with their channels

    // Settings.
    bool useSettings = false;
    std::optional<int> channels;  // 1 or 2
    std::optional<int> rxbitrate;
    std::optional<int> mode;
    std::optional<int> fct[4];
    bool skyper = false;
    std::optional<bool> fir;    // --fir / --no-fir; without either the filter is on
    std::optional<int> demod;   // 0 classic, 1 enhanced
    bool errcor = false;
    std::optional<std::string> table;
    bool stopOnFormatError = false;
    std::optional<uint32_t> syncword;
    std::optional<std::string> filter;  // Windows-1252
    std::optional<int> filterfct;
    std::optional<int> eliminate;
    std::optional<int> timespan;
    std::optional<std::string> aliases;

    // Output.
    bool json = false;
    bool crlf = false;
    bool stats = false;
    bool diagnose = false;  // print the decoder health and a diagnosis to stderr
    bool hasTimeBase = false;  // stamp calls from the input's own clock
    int64_t timeBase = 0;
    std::string listOut;  // --list OUT.kvx

    // Remote access.
    std::optional<int> servePort;
    std::string passwordFile;

    // MQTT output: broker, user and prefix from --mqtt; what is not given here comes from
    // the settings (the saved ones with --settings).
    std::optional<MqttConfig> mqtt;
    std::string mqttPasswordFile;
    std::optional<std::string> mqttCa;
    std::optional<std::string> mqttCert;
    std::optional<std::string> mqttKey;
    std::optional<std::string> station;
};

ParseResult ParseDecodeOptions(int argc, char** argv, DecodeOptions& options, std::string& error);

// Copies the settings given on the command line into the holders (mode presets first, then
// single values). The MQTT output is on only with --mqtt; the password file is read later.
void ApplyDecodeOptions(const DecodeOptions& options, Settings& settings);

extern const char kDecodeUsage[];

}  // namespace varlo
