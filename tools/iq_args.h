// Option values shared by the tools that read or write IQ: frequencies and sample rates in Hz
// or with k or M, and the raw sample formats.
#pragma once

#include <string>

#include "cli_args.h"
#include "iq_format.h"

namespace varlo {

// A frequency or rate: "439987500", "439.9875M", "2.4M", "250k".
bool FrequencyValue(ArgCursor& args, const std::string& name, double& out, std::string& error);
// cu8, cs8, cs16 or cf32.
bool IqFormatValue(ArgCursor& args, const std::string& name, IqFormat& out, std::string& error);

}  // namespace varlo
