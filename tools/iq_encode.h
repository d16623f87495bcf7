// varlo-encode's IQ output: the calls FM-modulated onto one or more carriers in a tuned
// band and written as a raw IQ file or a two-channel WAV, with a chosen deviation, a
// simulated tuner error or offset, and noise.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli_args.h"
#include "iq_format.h"

namespace varlo {

struct EncodeOptions;

struct IqEncodeOptions {
    std::string output;  // --iq OUT
    std::optional<IqFormat> format;
    double rate = 2.4e6;
    std::optional<double> center;
    std::vector<double> frequencies;
    double deviation = 4500;
    double offset = 0;    // Hz added to every carrier
    double tunerPpm = 0;  // the receiving tuner's error to simulate
    std::optional<double> ebn0;
};

// True when `arg` is an IQ option (then `ok`/`error` tell how its value went).
bool ParseIqEncodeOption(const std::string& arg, ArgCursor& args, IqEncodeOptions& o, bool& ok,
                         std::string& error);
// After all options; empty when fine.
std::string CheckIqEncodeOptions(const IqEncodeOptions& o);
// Writes the file; 0 or 1 with the reason on stderr.
int WriteIqCalls(const EncodeOptions& options);

extern const char kIqEncodeUsage[];

}  // namespace varlo
