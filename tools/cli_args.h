// Small helpers for the command-line tools' option parsing: "--name value" and
// "--name=value" forms, and strict number parsing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace varlo {

enum class ParseResult { kOk, kHelp, kVersion, kUsageError };

class ArgCursor {
  public:
    ArgCursor(int argc, char** argv) : args_(argv + 1, argv + argc) {}

    bool Done() const { return index_ >= args_.size(); }
    // The next argument; splits "--name=value" so that Value() returns the part after "=".
    std::string Next();
    // The option's value: the inline "=value" or the next argument. False when missing.
    bool Value(std::string& value);
    bool HasInlineValue() const { return hasInline_; }

  private:
    std::vector<std::string> args_;
    size_t index_ = 0;
    std::string inline_;
    bool hasInline_ = false;
};

// Option values: each reads the value of option `name` (inline or the next argument) and
// checks it; on failure `error` names the option, what it takes and what it got.
bool StringValue(ArgCursor& args, const std::string& name, std::string& out, std::string& error);
bool FileNameValue(ArgCursor& args, const std::string& name, std::string& out,
                   std::string& error);  // not empty
bool IntValue(ArgCursor& args, const std::string& name, int64_t min, int64_t max, int64_t& out,
              std::string& error);
bool DoubleValue(ArgCursor& args, const std::string& name, double min, double max, double& out,
                 std::string& error);
// One of `choices` (listed in the error in the order given).
bool ChoiceValue(ArgCursor& args, const std::string& name,
                 const std::vector<std::pair<std::string, int>>& choices, int& out,
                 std::string& error);
// A nonzero valid codeword, decimal or 0x-hexadecimal.
bool SyncWordValue(ArgCursor& args, const std::string& name, uint32_t& out, std::string& error);

// The end of one option: false (with `error` set) when reading its value failed or when a
// flag was given an "=value".
bool OptionDone(const ArgCursor& args, const std::string& name, bool ok, std::string& error);

// Whole-string decimal integer within [min, max].
bool ParseInt(const std::string& text, int64_t min, int64_t max, int64_t& value);
// Decimal, or hexadecimal with a 0x / 0X prefix, within 32 bits unsigned.
bool ParseUint32(const std::string& text, uint32_t& value);
bool ParseDouble(const std::string& text, double min, double max, double& value);

}  // namespace varlo
