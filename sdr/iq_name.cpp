// File name tokens: the base name split at '_', each token tried as a frequency with a
// unit. A token with "Hz" is a centre frequency; "sps" a rate; bare k/M values are centre
// first, then rate, as rtl_433 writes them; gqrx gives both as plain numbers.
#include "iq_name.h"

#include <vector>

#include "sdr_units.h"

namespace varlo {
namespace {

std::vector<std::string> Tokens(const std::string& base) {
    std::vector<std::string> tokens;
    size_t start = 0;
    while (start <= base.size()) {
        const size_t end = base.find('_', start);
        tokens.push_back(base.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return tokens;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool StartsWithDigit(const std::string& s) {
    return !s.empty() && s[0] >= '0' && s[0] <= '9';
}

}  // namespace

IqNameHints HintsFromFileName(const std::string& path) {
    IqNameHints hints;
    IqFormat format;
    if (IqFormatFromName(path, format))
        hints.format = format;
    const size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos)
        base.resize(dot);
    const std::vector<std::string> tokens = Tokens(base);

    if (tokens.size() >= 5 && tokens[0] == "gqrx") {
        double c = 0;
        double r = 0;
        if (ParseFrequency(tokens[3], c) && ParseFrequency(tokens[4], r)) {
            hints.center = c;
            hints.rate = r;
        }
        if (!hints.format)
            hints.format = IqFormat::kCf32;
        return hints;
    }

    std::vector<double> bare;  // k/M values without a unit word
    for (const std::string& token : tokens) {
        if (!StartsWithDigit(token))
            continue;
        double value = 0;
        if (EndsWith(token, "sps") || EndsWith(token, "SPS")) {
            if (ParseFrequency(token.substr(0, token.size() - 3), value))
                hints.rate = value;
        } else if (EndsWith(token, "Hz") || EndsWith(token, "hz")) {
            if (!hints.center && ParseFrequency(token, value))
                hints.center = value;
        } else if (token.back() == 'k' || token.back() == 'M' || token.back() == 'K') {
            if (ParseFrequency(token, value))
                bare.push_back(value);
        }
    }
    size_t next = 0;
    if (!hints.center && next < bare.size())
        hints.center = bare[next++];
    if (!hints.rate && next < bare.size())
        hints.rate = bare[next++];
    return hints;
}

}  // namespace varlo
