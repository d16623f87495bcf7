// Parsing and printing of frequencies.
#include "sdr_units.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace varlo {

// Rejects texts over 32 characters; the first character must be a digit or '.', so signs and
// leading spaces that strtod would accept do not pass.
bool ParseFrequency(const std::string& text, double& hz) {
    if (text.empty() || text.size() > 32)
        return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin || (!(*begin >= '0' && *begin <= '9') && *begin != '.'))
        return false;
    // The unit is whatever strtod left: "439.9875MHz" leaves "MHz", trimmed to "M", giving scale
    // 1e6; a lowercase m is not accepted.
    std::string unit(end);
    if (unit.size() >= 2 &&
        (unit.substr(unit.size() - 2) == "Hz" || unit.substr(unit.size() - 2) == "hz"))
        unit.resize(unit.size() - 2);
    double scale = 1;
    if (unit == "k" || unit == "K") {
        scale = 1e3;
    } else if (unit == "M") {
        scale = 1e6;
    } else if (unit == "G") {
        scale = 1e9;
    } else if (!unit.empty()) {
        return false;
    }
    const double result = std::round(value * scale * 1000) / 1000;  // millihertz at most
    // Zero, an overflow to infinity and anything over 10 GHz fail here, leaving hz unchanged.
    if (!std::isfinite(result) || result <= 0 || result > 10e9)
        return false;
    hz = result;
    return true;
}

// An empty item, as from an empty text or a trailing comma, fails; on failure hz keeps the entries
// parsed before it.
bool ParseFrequencyList(const std::string& text, std::vector<double>& hz, std::string& error) {
    hz.clear();
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma - start);
        double value = 0;
        if (!ParseFrequency(item, value)) {
            error = "'" + item + "' is not a frequency (Hz, or with k or M: 439.9875M)";
            return false;
        }
        hz.push_back(value);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

std::string FrequencyLabel(double hz) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.6f", hz / 1e6);
    std::string s(buf);
    // Trims trailing zeros of the six-decimal MHz text but keeps one digit after the point:
    // "145.000000" becomes "145.0".
    while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.')
        s.pop_back();
    return s;
}

std::string FrequencyText(double hz) {
    if (hz >= 1e6)
        return FrequencyLabel(hz) + " MHz";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%g kHz", hz / 1e3);
    return buf;
}

// Example: channels 439987500 and 440000000 Hz have midpoint 439993750, within 25 kHz of both, so
// the centre becomes 439962500; once it lies that far below the lowest channel, no channel can
// trigger the move again.
double ChooseCenter(const std::vector<double>& frequencies) {
    constexpr double kDcClearance = 25e3;  // a tuner's DC spike stays this far from channels
    const auto [low, high] = std::minmax_element(frequencies.begin(), frequencies.end());
    double center = (*low + *high) / 2;
    for (double f : frequencies) {
        if (std::abs(f - center) < kDcClearance)
            center = *low - kDcClearance;
    }
    return center;
}

}  // namespace varlo
