// The character translation table: the text shown for every received 7-bit code and, read
// backwards, the code sent for a character. Loaded from and written to *.tbl files.
// Main thread only; decoding reads it between loads.
#pragma once

#include <array>
#include <functional>
#include <string>

namespace varlo {

class CharacterTable {
  public:
    // Asked once per malformed line with the line's number; true = go on, false = stop.
    using FormatErrorQuestion = std::function<bool(int line)>;

    // How LoadFile ended.
    enum class LoadStatus { kOk, kCannotOpen, kStopped, kTooManyLines, kReadError };
    // A table has 256 codes; a file of many more lines (such as a device that never ends)
    // is no table, and loading stops there.
    static constexpr int kMaxFileLines = 4096;

    CharacterTable();  // built-in contents

    // Overlays the entries named in the file. False when the file cannot be opened, the
    // question answers stop (entries read before stay changed), or the file cannot be read
    // to its end or has more than kMaxFileLines lines, counted as the reader's pieces (the
    // table is then left as it was); `status` says which, errno holds the system's error.
    bool LoadFile(const std::string& path, const FormatErrorQuestion& onFormatError,
                  LoadStatus* status = nullptr);
    // One line for the user about a failed load: the system's error or the bound passed.
    static std::string LoadStatusText(LoadStatus status, int error);

    // Writes all 256 entries, one line each, CR LF. False when the file cannot be written.
    bool WriteFile(const std::string& path) const;

    // With a path: LoadFile. With an empty path: writes the table to `defaultPath`.
    bool LoadCharacterTable(const std::string& path, const std::string& defaultPath,
                            const FormatErrorQuestion& onFormatError);

    // The code sent for `c`: its own value when c is below 128 and its own entry is c itself;
    // otherwise the lowest code whose entry is exactly the one character `c`, else c's own
    // value (so a space goes as 32, ß as 31, Ä as 91).
    unsigned FindCharacterCode(unsigned char c) const;

    const std::string& Entry(unsigned code) const { return entries_[code & 0xFF]; }
    void SetEntry(unsigned code, std::string text) { entries_[code & 0xFF] = std::move(text); }

    bool operator==(const CharacterTable& other) const { return entries_ == other.entries_; }

  private:
    void ApplyLine(const char* piece, bool& formatError);

    std::array<std::string, 256> entries_;
};

}  // namespace varlo
