// varlo-decode's options.
#include "decode_options.h"

#include "cli_args.h"
#include "codeword.h"
#include "mode_presets.h"
#include "mqtt_url.h"
#include "settings.h"
#include "text_codec.h"

namespace varlo {

// The help text. The defaults it names for --raw-rate, --dc-coupled and --fir match
// AudioInputOptions and ApplyDecodeOptions, so a change to either should change both.
const char kDecodeUsage[] =
    "Usage: varlo-decode [options] FILE|-\n"
    "       varlo-decode [options] --load LIST.kvx | --alsa DEVICE | --serial-device PATH\n"
    "       varlo-decode [options] --iq FILE|- | --sdr ARGS  --freq F[,F...]\n"
    "Decodes POCSAG calls and prints one line per call the monitor shows.\n"
    "\n"
    "Input:\n"
    "  FILE|-               WAV, FLAC or any format libsndfile reads; - reads stdin\n"
    "  --raw                headerless signed 16-bit little-endian mono input\n"
    "  --raw-rate N         sample rate of raw input (default 22050)\n"
    "  --channels 1|2       decode one channel, or two channels separately (default: as the\n"
    "                       input)\n"
    "  --dc-coupled         keep a DC offset (by default it is removed as by a sound card's\n"
    "                       AC-coupled input)\n"
    "  --via-serial         slice the recording to a data line and receive it through the\n"
    "                       serial driver on an emulated port (source COM)\n"
    "  --rxline cts|dsr     the port's input line for --via-serial / --serial-device\n"
    "  --load LIST.kvx      read a list file instead of audio and show it through the filter\n"
    "  --alsa DEVICE        capture live from an ALSA device until interrupted\n"
    "  --list-devices       list the capture devices and exit\n"
    "  --serial-device PATH receive live from a data slicer on a serial port\n"
    "SDR input (frequencies and rates in Hz or with k/M: 439.9875M, 2.4M):\n"
    "  --iq FILE|-          an IQ recording: raw .cu8 .cs8 .cs16 .cf32, or a two-channel\n"
    "                       WAV; format, rate and centre from the name where it says them\n"
    "  --iq-format cu8|cs8|cs16|cf32   sample format of a raw recording\n"
    "  --iq-rate R          its sample rate\n"
    "  --sdr ARGS           a live SoapySDR device (driver=rtlsdr, driver=rtlsdr,serial=..)\n"
    "  --list-sdr           list the SoapySDR devices and exit\n"
    "  --sdr-rate R         the device's sample rate (default 2.4M)\n"
    "  --gain G|auto        tuner gain in dB (default auto)\n"
    "  --bias-tee           power an antenna amplifier where the device can\n"
    "  --center F           tuned centre frequency (default: from the file name; with\n"
    "                       --sdr near the channels)\n"
    "  --freq F[,F...]      up to 8 pager channels inside the tuned band\n"
    "  --label L[,L...]     each channel's name in the Source column (default its MHz)\n"
    "  --ppm P              the tuner's known error (default 0)\n"
    "  --no-afc             no search for the remaining error (by default +/-30 ppm,\n"
    "                       narrowed for close channels)\n"
    "Settings (override the defaults, or with --settings the saved settings):\n"
    "  --settings           use the saved settings (filter, actions, mode, rate, ...)\n"
    "  --rate auto|512|1200|2400   bit rate (default auto: all three at once)\n"
    "  --mode quix|tmobil|telmi|auto   decoding mode preset (default auto)\n"
    "  --fct0 .. --fct3 beep|num|alpha|auto|ignore   message type per function bits\n"
    "  --skyper             Skyper rendering for addresses 4500..4600\n"
    "  --demod classic|enhanced   demodulator (default enhanced: soft decisions, decodes\n"
    "                       weaker signals; classic: the slicer with clock nudges)\n"
    "  --fir, --no-fir      audio low-pass filter per bit rate of the classic demodulator\n"
    "                       (default on; with --settings as saved)\n"
    "  --errcor             correct up to two wrong bits per codeword\n"
    "  --syncword 0xHEX     sync codeword (default 0x7CD215D8); must be a valid codeword\n"
    "  --table FILE.tbl     character translation table\n"
    "  --filter EXPRS       filter expressions, separated by commas\n"
    "  --filterfct none|accept|reject   what a filter hit does\n"
    "  --eliminate never|text|text+address   blank out repeated calls ...\n"
    "  --timespan S         ... repeated within S seconds (default 60)\n"
    "  --aliases FILE       alias table (address, extra number, alias, file per line)\n"
    "  --on-format-error skip|stop   what a malformed table or list line does (default skip)\n"
    "Output:\n"
    "  --json               one JSON object per call\n"
    "  --crlf               end lines with CR LF\n"
    "  --stats              print the received and incorrect counts to stderr at the end\n"
    "                       (with --diagnose: the Eb/N0 and clock figures too)\n"
    "  --diagnose           say what the decoders hear and what is wrong, on stderr: at\n"
    "                       the end of a recording; every 5 s for the last minute with a\n"
    "                       live input (with --json as one JSON object)\n"
    "  --time-base SECONDS  stamp calls with SECONDS (since 1970) plus their position in the\n"
    "                       input instead of the wall clock\n"
    "  --list OUT.kvx       save the message list as a list file at the end\n"
    "Remote access:\n"
    "  --serve PORT         serve the shown calls to remote clients on TCP PORT; after a\n"
    "                       file has been read, serve on until interrupted\n"
    "  --password-file FILE the remote access password (first line of FILE)\n"
    "MQTT output:\n"
    "  --mqtt URL           publish every shown call as JSON to the topic\n"
    "                       PREFIX/STATION/calls; URL is mqtt://[USER@]HOST[:PORT]/PREFIX\n"
    "                       (port 1883) or mqtts://... for TLS (port 8883)\n"
    "  --mqtt-password-file FILE   the broker password (first line of FILE)\n"
    "  --mqtt-ca FILE       CA certificates (PEM) for an mqtts:// broker (default: the\n"
    "                       system's)\n"
    "  --mqtt-cert FILE     client certificate (PEM) for brokers that ask for one\n"
    "  --mqtt-key FILE      its private key (PEM)\n"
    "  --station NAME       station name in the topics and calls (default: the host name)\n"
    "Other:\n"
    "  -h, --help           this text\n"
    "  --version            print the version and exit\n";

namespace {

const std::vector<std::pair<std::string, int>> kTypeChoices = {
    {"beep", 0}, {"num", 1}, {"alpha", 2}, {"auto", 3}, {"ignore", 4}};

}  // namespace

// Each argument is matched by exactly one branch, which sets ok and possibly error. OptionDone
// then ends parsing at the first bad option. The cross-option rules are checked only after the
// loop. Options stored through emplace() or into fields that can be absent let ApplyDecodeOptions
// tell "given" from "left as saved".
ParseResult ParseDecodeOptions(int argc, char** argv, DecodeOptions& o, std::string& error) {
    ArgCursor args(argc, argv);
    bool haveInput = false;
    while (!args.Done()) {
        const std::string arg = args.Next();
        // Fresh per argument. ok starts true, so a plain flag passes OptionDone unless it was
        // given "=value".
        int64_t n = 0;
        int choice = 0;
        std::string text;
        bool ok = true;
        // Checked first and returned at once, so arguments after "--help" are never parsed or
        // checked.
        if (arg == "-h" || arg == "--help")
            return ParseResult::kHelp;
        if (arg == "--version")
            return ParseResult::kVersion;
        if (arg == "--raw") {
            o.raw = true;
        } else if (arg == "--dc-coupled") {
            o.acCoupling = false;
        } else if (arg == "--raw-rate") {
            // The value is stored even when ok is false. This is harmless, as OptionDone then
            // returns kUsageError.
            ok = IntValue(args, arg, 1000, 1000000, n, error);
            o.rawRate = static_cast<int>(n);
        } else if (arg == "--via-serial") {
            o.viaSerial = true;
        } else if (arg == "--rxline") {
            ok = ChoiceValue(args, arg, {{"cts", 0}, {"dsr", 1}}, choice, error);
            o.rxline = choice;
        } else if (arg == "--load") {
            ok = StringValue(args, arg, o.load, error);
        } else if (arg == "--alsa") {
            ok = StringValue(args, arg, o.alsa, error);
        } else if (arg == "--list-devices") {
            o.listDevices = true;
        } else if (arg == "--serial-device") {
            ok = StringValue(args, arg, o.serialDevice, error);
        } else if (arg == "--settings") {
            o.useSettings = true;
        } else if (arg == "--rate") {
            // The numbers are the decoder's rate codes: auto 3, 512 2, 1200 1, 2400 0.
            ok = ChoiceValue(args, arg, {{"auto", 3}, {"512", 2}, {"1200", 1}, {"2400", 0}}, choice,
                             error);
            o.rxbitrate = choice;
        } else if (arg == "--mode") {
            ok = ChoiceValue(args, arg, {{"quix", 0}, {"tmobil", 1}, {"telmi", 2}, {"auto", 3}},
                             choice, error);
            o.mode = choice;
        } else if (arg.size() == 6 && arg.compare(0, 5, "--fct") == 0 && arg[5] >= '0' &&
                   arg[5] <= '3') {
            ok = ChoiceValue(args, arg, kTypeChoices, choice, error);
            // arg[5] - '0' is 0..3 here, indexing o.fct directly.
            o.fct[arg[5] - '0'] = choice;
        } else if (arg == "--skyper") {
            o.skyper = true;
        } else if (arg == "--fir" || arg == "--no-fir") {
            // Both spellings share this branch, so the last one given wins.
            o.fir = arg == "--fir";
        } else if (arg == "--demod") {
            ok = ChoiceValue(args, arg, {{"classic", 0}, {"enhanced", 1}}, choice, error);
            o.demod = choice;
        } else if (arg == "--errcor") {
            o.errcor = true;
        } else if (arg == "--channels") {
            ok = IntValue(args, arg, 1, 2, n, error);
            o.channels = static_cast<int>(n);
        } else if (arg == "--table") {
            ok = FileNameValue(args, arg, text, error);
            o.table = text;
        } else if (arg == "--on-format-error") {
            ok = ChoiceValue(args, arg, {{"skip", 0}, {"stop", 1}}, choice, error);
            o.stopOnFormatError = choice == 1;
        } else if (arg == "--syncword") {
            uint32_t word = 0;
            ok = SyncWordValue(args, arg, word, error);
            o.syncword = word;
        } else if (arg == "--filter") {
            std::string bad;
            ok = StringValue(args, arg, text, error);
            // The filter is converted to Windows-1252 into a freshly emplaced value. On failure,
            // bad holds the character that has no form there.
            if (ok && !Utf8ToCp1252(text, o.filter.emplace(), bad)) {
                error = "--filter: the character '" + bad + "' has no Windows-1252 form";
                ok = false;
            }
        } else if (arg == "--filterfct") {
            ok = ChoiceValue(args, arg, {{"none", 0}, {"accept", 1}, {"reject", 2}}, choice, error);
            o.filterfct = choice;
        } else if (arg == "--eliminate") {
            ok = ChoiceValue(args, arg, {{"never", 0}, {"text", 1}, {"text+address", 2}}, choice,
                             error);
            o.eliminate = choice;
        } else if (arg == "--timespan") {
            ok = IntValue(args, arg, 0, 2147483647, n, error);
            o.timespan = static_cast<int>(n);
        } else if (arg == "--aliases") {
            ok = FileNameValue(args, arg, text, error);
            o.aliases = text;
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg == "--crlf") {
            o.crlf = true;
        } else if (arg == "--stats") {
            o.stats = true;
        } else if (arg == "--diagnose") {
            o.diagnose = true;
        } else if (arg == "--time-base") {
            // List files keep the time as 32 unsigned bits (up to the year 2106); 0 there
            // means "not stamped".
            ok = IntValue(args, arg, 1, UINT32_MAX, n, error);
            // Set even when the value failed; the failure ends parsing anyway.
            o.hasTimeBase = true;
            o.timeBase = n;
        } else if (arg == "--list") {
            ok = FileNameValue(args, arg, o.listOut, error);
        } else if (arg == "--serve") {
            ok = IntValue(args, arg, 0, 65535, n, error);
            o.servePort = static_cast<int>(n);
        } else if (arg == "--password-file") {
            ok = StringValue(args, arg, o.passwordFile, error);
        } else if (arg == "--mqtt") {
            ok = StringValue(args, arg, text, error);
            // ParseMqttUrl fills the emplaced config and sets its own error text, which gets the
            // option's name in front.
            if (ok && !ParseMqttUrl(text, o.mqtt.emplace(), error)) {
                error = "--mqtt: " + error;
                ok = false;
            }
        } else if (arg == "--mqtt-password-file") {
            ok = StringValue(args, arg, o.mqttPasswordFile, error);
        } else if (arg == "--mqtt-ca") {
            // emplace() marks the option as given before the value is read; the mqttDetail check
            // below relies on that.
            ok = StringValue(args, arg, o.mqttCa.emplace(), error);
        } else if (arg == "--mqtt-cert") {
            ok = StringValue(args, arg, o.mqttCert.emplace(), error);
        } else if (arg == "--mqtt-key") {
            ok = StringValue(args, arg, o.mqttKey.emplace(), error);
        } else if (arg == "--station") {
            ok = StringValue(args, arg, o.station.emplace(), error);
        } else if (ParseSdrOption(arg, args, o.sdr, ok, error)) {
            // Checked together after the loop.
        } else if (arg == "-" || arg.empty() || arg[0] != '-') {
            if (haveInput) {
                error = "only one input may be given ('" + o.input + "' and '" + arg + "')";
                return ParseResult::kUsageError;
            }
            o.input = arg;
            haveInput = true;
        } else {
            error = "unknown option '" + arg + "'";
            return ParseResult::kUsageError;
        }
        // Catches both a failed value and a flag with a value: "--json=yes" gives "option --json
        // takes no value".
        if (!OptionDone(args, arg, ok, error))
            return ParseResult::kUsageError;
    }
    // Each given source adds one. For example, "rec.wav --alsa hw:0" counts 2 and is refused
    // below.
    const int sources =
        haveInput + !o.load.empty() + !o.alsa.empty() + !o.serialDevice.empty() + o.sdr.Active();
    // Listing devices needs no input, so the source and SDR checks are skipped.
    if (o.listDevices || o.sdr.listSdr)
        return ParseResult::kOk;
    // An empty result means the SDR options agree with each other.
    error = CheckSdrOptions(o.sdr);
    if (!error.empty())
        return ParseResult::kUsageError;
    if (sources == 0) {
        error =
            "no input given (a file name, - for stdin, --load, --alsa, --serial-device, --iq or "
            "--sdr)";
        return ParseResult::kUsageError;
    }
    if (sources > 1) {
        error = "give only one input (a file, --load, --alsa, --serial-device, --iq or --sdr)";
        return ParseResult::kUsageError;
    }
    // --via-serial works only on a recording named as the positional input, not on --load, --alsa
    // or the other sources.
    if (o.viaSerial && !haveInput) {
        error = "--via-serial needs a recording to read";
        return ParseResult::kUsageError;
    }
    // The password file only makes sense with a server, and the server needs a password from the
    // file or the saved settings.
    if (!o.passwordFile.empty() && !o.servePort) {
        error = "--password-file goes with --serve";
        return ParseResult::kUsageError;
    }
    if (o.servePort && o.passwordFile.empty() && !o.useSettings) {
        error = "--serve needs the password from --password-file FILE or --settings";
        return ParseResult::kUsageError;
    }
    // Any of these options without --mqtt is an error, since each would otherwise be ignored
    // silently.
    const bool mqttDetail =
        !o.mqttPasswordFile.empty() || o.mqttCa || o.mqttCert || o.mqttKey || o.station;
    if (mqttDetail && !o.mqtt) {
        error =
            "--mqtt-password-file, --mqtt-ca, --mqtt-cert, --mqtt-key and --station go "
            "with --mqtt";
        return ParseResult::kUsageError;
    }
    if (o.mqtt && !o.mqtt->tls && (o.mqttCa || o.mqttCert || o.mqttKey)) {
        error = "--mqtt-ca, --mqtt-cert and --mqtt-key need an mqtts:// address";
        return ParseResult::kUsageError;
    }
    if (o.mqtt) {
        // The address first (with a station that cannot be at fault), then the station.
        MqttConfig check = *o.mqtt;
        check.station = "varlo";
        error = CheckMqttConfig(check);
        if (!error.empty()) {
            error = "--mqtt: " + error;
            return ParseResult::kUsageError;
        }
        if (o.station) {
            check.station = *o.station;
            error = CheckMqttConfig(check);
            if (!error.empty()) {
                error = "--station: " + error;
                return ParseResult::kUsageError;
            }
        }
    }
    return ParseResult::kOk;
}

// Writes only what the command line gave into s, leaving the rest as loaded (saved settings or
// defaults). The order matters: the mode preset is applied first, so --fct0..3 and --skyper given
// with it override the preset's values.
void ApplyDecodeOptions(const DecodeOptions& o, Settings& s) {
    if (o.rxbitrate)
        s.decoder.rxbitrate = *o.rxbitrate;
    if (o.mode) {
        // The mode is a preset; single function-bit settings and --skyper refine it.
        ApplyModePreset(kModePresets[*o.mode], s);
    }
    // Maps o.fct[i] to the matching fct0..fct3 field, so one loop serves all four.
    int* fct[4] = {&s.decoder.fct0, &s.decoder.fct1, &s.decoder.fct2, &s.decoder.fct3};
    for (int i = 0; i < 4; ++i) {
        if (o.fct[i])
            *fct[i] = *o.fct[i];
    }
    if (o.skyper)
        s.decoder.skyper = 1;
    // The filter decodes far weaker signals than the bare slicer, so the tool takes it by
    // default; the saved settings keep their own choice.
    if (o.fir)
        s.hardware.firflt = *o.fir ? 1 : 0;
    else if (!o.useSettings)
        s.hardware.firflt = 1;
    if (o.demod)
        s.decoder.demod = *o.demod;
    if (o.errcor)
        s.hardware.errcor = 1;
    // --channels 1|2 is stored as 0|1.
    if (o.channels)
        s.hardware.channels = *o.channels - 1;
    if (o.syncword)
        s.hardware.syncword = static_cast<int>(*o.syncword);
    if (o.table)
        s.document.TransTbl = *o.table;
    if (o.filter)
        s.filter.filter = *o.filter;
    if (o.filterfct)
        s.filter.filterfct = *o.filterfct;
    if (o.eliminate)
        s.options.eliminatecalls = *o.eliminate;
    if (o.timespan)
        s.options.eliminatecalls_timespan = *o.timespan;
    if (o.rxline)
        s.hardware.rxline = *o.rxline;

    MqttValues& m = s.mqtt;
    // Set whether or not --mqtt was given, so MQTT saved as enabled is turned off unless the
    // command line names a broker.
    m.enable = o.mqtt ? 1 : 0;
    if (o.mqtt) {
        m.host = o.mqtt->host;
        m.port = o.mqtt->port;
        m.tls = o.mqtt->tls ? 1 : 0;
        m.prefix = o.mqtt->prefix;
        // Another login than the saved one does not take the saved password along.
        if (!o.mqtt->user.empty() && o.mqtt->user != m.user) {
            m.user = o.mqtt->user;
            m.password.clear();
        }
        // Each file option replaces only its own saved path; the others keep their saved values.
        if (o.mqttCa)
            m.cafile = *o.mqttCa;
        if (o.mqttCert)
            m.certfile = *o.mqttCert;
        if (o.mqttKey)
            m.keyfile = *o.mqttKey;
        if (o.station)
            m.station = *o.station;
    }
}

}  // namespace varlo
