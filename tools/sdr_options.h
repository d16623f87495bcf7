// varlo-decode's options of the SDR front end: an IQ recording (--iq) or a live SoapySDR
// device (--sdr), the tuned centre, the channels and their labels, the frequency
// correction. Parsed beside the other options; checked together at the end.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli_args.h"
#include "iq_format.h"

namespace varlo {

struct SdrOptions {
    std::string iq;  // --iq FILE|-
    std::optional<IqFormat> iqFormat;
    std::optional<double> iqRate;
    std::optional<double> center;
    std::vector<double> frequencies;
    std::vector<std::string> labels;
    std::optional<double> ppm;
    bool afc = true;
    std::string device;  // --sdr ARGS
    bool gainAuto = true;
    double gain = 0;  // dB, when not automatic
    std::optional<double> sdrRate;
    bool biasTee = false;
    bool listSdr = false;

    bool Active() const { return !iq.empty() || !device.empty(); }
};

// True when `arg` is one of the SDR options (then `ok` and `error` tell how reading its
// value went); false leaves everything untouched.
bool ParseSdrOption(const std::string& arg, ArgCursor& args, SdrOptions& o, bool& ok,
                    std::string& error);
// After all options: what goes together. Empty when fine.
std::string CheckSdrOptions(const SdrOptions& o);

}  // namespace varlo
