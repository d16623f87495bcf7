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

    CharacterTable();  // built-in contents

    // Overlays the entries named in the file. False when the file cannot be opened or the
    // question answers stop (entries read before stay changed).
    bool LoadFile(const std::string& path, const FormatErrorQuestion& onFormatError);

    // Writes all 256 entries, one line each, CR LF. False when the file cannot be written.
    bool WriteFile(const std::string& path) const;

    // With a path: LoadFile. With an empty path: writes the table to `defaultPath`.
    bool LoadCharacterTable(const std::string& path, const std::string& defaultPath,
                            const FormatErrorQuestion& onFormatError);

    // Lowest code whose entry is exactly the one character `c`, else c's own value.
    unsigned FindCharacterCode(unsigned char c) const;

    const std::string& Entry(unsigned code) const { return entries_[code & 0xFF]; }
    void SetEntry(unsigned code, std::string text) { entries_[code & 0xFF] = std::move(text); }

    bool operator==(const CharacterTable& other) const { return entries_ == other.entries_; }

  private:
    void ApplyLine(const char* piece, bool& formatError);

    std::array<std::string, 256> entries_;
};

}  // namespace varlo
