// Frequencies and sample rates as users type them ("439987500", "439.9875M", "1.024M",
// "250k") and the default channel label made from a frequency. Pure functions.
#pragma once

#include <string>
#include <vector>

namespace varlo {

// Hz, or with a k/M/G suffix (an optional "Hz" after it is accepted). False for anything
// else, for a value that is not positive, and above 10 GHz.
bool ParseFrequency(const std::string& text, double& hz);
// Comma-separated frequencies; false names the first bad entry in `error`.
bool ParseFrequencyList(const std::string& text, std::vector<double>& hz, std::string& error);
// The frequency in MHz with as many decimals as it needs, at least one: 439987500 ->
// "439.9875", 145000000 -> "145.0".
std::string FrequencyLabel(double hz);
// For messages: "439.9875 MHz", "2.4 MHz", "250 kHz".
std::string FrequencyText(double hz);
// Where to tune for these channels (not empty): midway between the outer ones, moved off any
// channel that would sit on the tuner's DC spike.
double ChooseCenter(const std::vector<double>& frequencies);

}  // namespace varlo
