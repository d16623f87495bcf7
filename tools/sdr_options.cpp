// Parsing of the SDR options.
#include "sdr_options.h"

#include <cmath>

#include "iq_args.h"
#include "msg.h"
#include "sdr_units.h"

namespace varlo {
namespace {

// An optional frequency: set only when the value is good.
bool OptionalFrequency(ArgCursor& args, const std::string& name, std::optional<double>& out,
                       std::string& error) {
    // `out` is set only when the value parses; on failure it keeps its earlier value.
    double hz = 0;
    if (!FrequencyValue(args, name, hz, error))
        return false;
    out = hz;
    return true;
}

// Splits the comma list in order and keeps empty entries as placeholders, so "a,,c" gives three
// labels, the middle one empty, and an empty text gives one empty label. The first bad label stops
// the parse with the labels before it already in `out`.
bool LabelsValue(ArgCursor& args, const std::string& name, std::vector<std::string>& out,
                 std::string& error) {
    std::string text;
    if (!StringValue(args, name, text, error))
        return false;
    out.clear();
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // On the last piece `comma` is npos, and substr takes the rest of the text.
        const std::string label = text.substr(start, comma - start);
        if (!label.empty() && !IsValidSourceLabel(label)) {
            error = name + ": '" + label +
                    "' is not a label (1 to 16 printable ASCII characters, no quote, "
                    "backslash or comma)";
            return false;
        }
        out.push_back(label);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

}  // namespace

// --no-afc, --bias-tee and --list-sdr take no value and leave `ok` as it was; every other
// recognised option reports its value in `ok`.
bool ParseSdrOption(const std::string& arg, ArgCursor& args, SdrOptions& o, bool& ok,
                    std::string& error) {
    std::string text;
    if (arg == "--iq") {
        ok = StringValue(args, arg, o.iq, error);
    } else if (arg == "--iq-format") {
        IqFormat format;
        ok = IqFormatValue(args, arg, format, error);
        if (ok)
            o.iqFormat = format;
    } else if (arg == "--iq-rate") {
        ok = OptionalFrequency(args, arg, o.iqRate, error);
    } else if (arg == "--sdr-rate") {
        ok = OptionalFrequency(args, arg, o.sdrRate, error);
    } else if (arg == "--center") {
        ok = OptionalFrequency(args, arg, o.center, error);
    } else if (arg == "--freq") {
        ok = StringValue(args, arg, text, error);
        if (ok && !ParseFrequencyList(text, o.frequencies, error)) {
            error = "--freq: " + error;
            ok = false;
        }
    } else if (arg == "--label") {
        ok = LabelsValue(args, arg, o.labels, error);
    } else if (arg == "--ppm") {
        // The tuner correction must lie within ±1000 ppm.
        double ppm = 0;
        ok = DoubleValue(args, arg, -1000, 1000, ppm, error);
        o.ppm = ppm;
    } else if (arg == "--no-afc") {
        o.afc = false;
    } else if (arg == "--sdr") {
        ok = StringValue(args, arg, o.device, error);
    } else if (arg == "--gain") {
        // "auto" chooses automatic gain; a number within -20 .. 100 dB sets a fixed gain and turns
        // automatic gain off.
        ok = StringValue(args, arg, text, error);
        if (ok && text == "auto") {
            o.gainAuto = true;
        } else if (ok && ParseDouble(text, -20, 100, o.gain)) {
            o.gainAuto = false;
        } else if (ok) {
            error = "--gain takes auto or a gain in dB, not '" + text + "'";
            ok = false;
        }
    } else if (arg == "--bias-tee") {
        o.biasTee = true;
    } else if (arg == "--list-sdr") {
        o.listSdr = true;
    } else {
        return false;
    }
    return true;
}

// The checks run in order: both inputs given, options without any input, the channel list, the
// label count, then options that belong to the other input; the first problem found is returned.
std::string CheckSdrOptions(const SdrOptions& o) {
    if (!o.iq.empty() && !o.device.empty())
        return "give --iq or --sdr, not both";
    if (!o.Active()) {
        // A fixed --gain shows up as gainAuto being false, so "--gain auto" alone is not refused
        // without an input.
        if (o.iqFormat || o.iqRate || o.center || !o.frequencies.empty() || !o.labels.empty() ||
            o.ppm || !o.afc || o.sdrRate || o.biasTee || !o.gainAuto)
            return "--iq-format, --iq-rate, --center, --freq, --label, --ppm, --no-afc, "
                   "--gain, --sdr-rate and --bias-tee go with --iq or --sdr";
        return {};
    }
    if (o.frequencies.empty())
        return "--freq F[,F...] is needed with " + std::string(o.iq.empty() ? "--sdr" : "--iq");
    // The channel count is capped at kSdrSources.
    if (o.frequencies.size() > static_cast<size_t>(kSdrSources))
        return "--freq: at most 8 channels, not " + std::to_string(o.frequencies.size());
    if (o.labels.size() > o.frequencies.size())
        return "--label gives more labels than --freq gives channels";
    // Options of a live device are refused with a recording, and options of a recording with a
    // device.
    if (!o.iq.empty() && (o.sdrRate || o.biasTee || !o.gainAuto))
        return "--gain, --sdr-rate and --bias-tee go with --sdr";
    if (!o.device.empty() && (o.iqFormat || o.iqRate))
        return "--iq-format and --iq-rate go with --iq";
    return {};
}

}  // namespace varlo
