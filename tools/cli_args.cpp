// Option parsing helpers of the command-line tools.
#include "cli_args.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "codeword.h"

namespace varlo {

// Advances the cursor and clears any inline value left over from the previous option, so a stale
// "=value" never reaches the next one. Only arguments longer than two characters that start with
// "--" are split, at the first "=": "--rate=1200" returns "--rate" and keeps "1200" for Value().
// Single-dash arguments, "-" and "--" are returned whole.
std::string ArgCursor::Next() {
    std::string arg = args_[index_++];
    hasInline_ = false;
    if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
        const size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            inline_ = arg.substr(eq + 1);
            hasInline_ = true;
            arg.resize(eq);
        }
    }
    return arg;
}

// An inline value is used once and takes precedence. Otherwise the next argument is consumed
// whatever it looks like, so "--table --json" takes "--json" as the table's name.
bool ArgCursor::Value(std::string& value) {
    if (hasInline_) {
        value = inline_;
        hasInline_ = false;
        return true;
    }
    if (index_ >= args_.size())
        return false;
    value = args_[index_++];
    return true;
}

bool ParseInt(const std::string& text, int64_t min, int64_t max, int64_t& value) {
    if (text.empty())
        return false;
    // strtoll sets errno only on failure and never clears it, so a leftover value would reject a
    // good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // A nonzero *end means trailing text: "12x" stops at 'x' and fails. ERANGE covers numbers
    // beyond long long.
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    value = v;
    return true;
}

bool ParseUint32(const std::string& text, uint32_t& value) {
    // strtoull accepts a leading sign and negates in unsigned arithmetic, so signs are refused
    // before parsing.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    // The prefix needs at least one character after it. "0x" alone is parsed as decimal, stops at
    // 'x' and fails, while "0x7CD215D8" is parsed in base 16 from "7CD215D8".
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    errno = 0;
    char* end = nullptr;
    const unsigned long long v =
        std::strtoull(hex ? text.c_str() + 2 : text.c_str(), &end, hex ? 16 : 10);
    // The parse is 64-bit, so this bound rejects "0x100000000" rather than letting it wrap to 0 in
    // the cast.
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

bool ParseDouble(const std::string& text, double min, double max, double& value) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan". A NaN compares false against both bounds, so without
    // isfinite it would pass the range check.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < min || v > max)
        return false;
    value = v;
    return true;
}

// Called after every option. Value() clears the inline value it uses, so one still present means a
// flag got "=value", as in "--json=1". When ok is false the value helper has already set error.
bool OptionDone(const ArgCursor& args, const std::string& name, bool ok, std::string& error) {
    if (!ok)
        return false;
    if (args.HasInlineValue()) {
        error = "option " + name + " takes no value";
        return false;
    }
    return true;
}

bool StringValue(ArgCursor& args, const std::string& name, std::string& out, std::string& error) {
    if (args.Value(out))
        return true;
    error = "option " + name + " needs a value";
    return false;
}

bool FileNameValue(ArgCursor& args, const std::string& name, std::string& out, std::string& error) {
    // An empty name can come from "--table=" or an empty argument. This rejects it, which
    // StringValue alone would not.
    if (!StringValue(args, name, out, error))
        return false;
    if (!out.empty())
        return true;
    error = "option " + name + " needs a file name, not an empty one";
    return false;
}

bool IntValue(ArgCursor& args, const std::string& name, int64_t min, int64_t max, int64_t& out,
              std::string& error) {
    std::string v;
    if (!StringValue(args, name, v, error))
        return false;
    if (ParseInt(v, min, max, out))
        return true;
    // For --raw-rate given "x" this reads "--raw-rate must be a whole number from 1000 to 1000000,
    // not 'x'".
    error = name + " must be a whole number from " + std::to_string(min) + " to " +
            std::to_string(max) + ", not '" + v + "'";
    return false;
}

bool DoubleValue(ArgCursor& args, const std::string& name, double min, double max, double& out,
                 std::string& error) {
    std::string v;
    if (!StringValue(args, name, v, error))
        return false;
    if (ParseDouble(v, min, max, out))
        return true;
    char range[64];
    // %g keeps the bounds short, printing 1000000 as 1e+06.
    std::snprintf(range, sizeof range, " must be a number from %g to %g", min, max);
    error = name + range + ", not '" + v + "'";
    return false;
}

bool ChoiceValue(ArgCursor& args, const std::string& name,
                 const std::vector<std::pair<std::string, int>>& choices, int& out,
                 std::string& error) {
    std::string v;
    if (!StringValue(args, name, v, error))
        return false;
    std::string list;
    for (size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].first == v) {
            out = choices[i].second;
            return true;
        }
        // The first name has no separator, the last gets " or " and the rest ", ", so three
        // choices read "a, b or c".
        list += (i == 0 ? "" : (i + 1 == choices.size() ? " or " : ", ")) + choices[i].first;
    }
    error = name + " must be " + list + ", not '" + v + "'";
    return false;
}

bool SyncWordValue(ArgCursor& args, const std::string& name, uint32_t& out, std::string& error) {
    std::string v;
    if (!StringValue(args, name, v, error))
        return false;
    uint32_t word = 0;
    // Zero is refused on its own, whatever IsValidCodeword says of it.
    if (ParseUint32(v, word) && word != 0 && IsValidCodeword(word)) {
        out = word;
        return true;
    }
    error = name + " must be a nonzero valid codeword, not '" + v + "'";
    return false;
}

}  // namespace varlo
