// Filter text splitting, match texts and pattern matching for the dispatch.
#include "filter_stage.h"

#include <cstdio>

namespace varlo {

// Only 1 and 2 pass through unchanged; 0 and every other stored value, negative ones included,
// come back as kFilterNone.
int EffectiveFilterFunction(int filterfct) {
    return (filterfct == kFilterAccept || filterfct == kFilterReject) ? filterfct : kFilterNone;
}

std::vector<std::string> SplitFilter(std::string_view filter) {
    static constexpr std::string_view kSeparators(",;:\t\n\r");
    std::vector<std::string> tokens;
    size_t i = 0;
    // Each round skips a run of separators, then takes the text up to the next separator or the
    // end: ",,ab;;c" gives "ab" and "c", and a text of separators only gives no tokens.
    while (i < filter.size()) {
        i = filter.find_first_not_of(kSeparators, i);
        if (i == std::string_view::npos)
            break;
        size_t end = filter.find_first_of(kSeparators, i);
        if (end == std::string_view::npos)
            end = filter.size();
        tokens.emplace_back(filter.substr(i, end - i));
        i = end;
    }
    return tokens;
}

std::array<std::string, 4> MatchTexts(const CMsg& msg, const std::string& alias) {
    char address[24];
    // Seven digits, zero-padded: address 42 gives "0000042\n".
    std::snprintf(address, sizeof address, "%07d\n", static_cast<int>(msg.address));
    char function[32];
    std::snprintf(function, sizeof function, "%d (%s)\n", static_cast<int>(msg.function),
                  std::string(TypeName(msg.msgType)).c_str());
    return {address, msg.text + '\n', function, alias + '\n'};
}

CompiledFilter::CompiledFilter(std::string_view filter) {
    for (const std::string& token : SplitFilter(filter)) {
        // emplace_back returns the new slot, so each token is compiled in place; a token that
        // fails to compile still keeps its slot.
        CRegExp& re = patterns_.emplace_back(CRegExp::kIgnoreCase);
        re.Compile(token.c_str());
    }
}

bool CompiledFilter::Matches(const std::array<std::string, 4>& texts) const {
    // Patterns are tried in filter order, each against address, text, function and alias; the
    // first hit ends the search.
    for (const CRegExp& re : patterns_) {
        if (!re.IsCompiled())
            continue;
        for (const std::string& text : texts) {
            if (re.Search(text.c_str()))
                return true;
        }
    }
    return false;
}

}  // namespace varlo
