// The filter stage of the dispatch as plain functions: splitting the filter text into
// patterns, the four match texts of a record, and the decision what a record's filter result
// means under the filter function. Called by the monitor's dispatch; main thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "msg.h"
#include "reg_exp.h"

namespace varlo {

// Filter functions. Stored values outside 0..2 act as kFilterNone: the filter then only
// decides the actions (with `totop`), it never hides a record.
enum FilterFunction { kFilterNone = 0, kFilterAccept = 1, kFilterReject = 2 };
int EffectiveFilterFunction(int filterfct);

// Patterns of a filter text, split at commas, semicolons, colons, tabs, line feeds and
// carriage returns; runs of separators count as one, so no pattern is empty.
std::vector<std::string> SplitFilter(std::string_view filter);

// Address "%07d", message text, "%d (%s)" of function and type, alias; each ends with a line
// feed so that a pattern's end-of-line element matches at the end of the field.
std::array<std::string, 4> MatchTexts(const CMsg& msg, const std::string& alias);

// The patterns of one dispatch pass, compiled once.
class CompiledFilter {
  public:
    explicit CompiledFilter(std::string_view filter);
    bool HasPatterns() const { return !patterns_.empty(); }
    // True when any pattern occurs in any of the texts. A pattern that did not compile
    // matches nothing.
    bool Matches(const std::array<std::string, 4>& texts) const;

  private:
    std::vector<CRegExp> patterns_;
};

}  // namespace varlo
