// Character table: built-in contents, the *.tbl reader and writer.
//
// File line: "0x" <hex code> <white space> <text of up to 6 non-blank characters>
//   "<0xHH>" stands for the single byte HH ("<0x00>" = empty entry); a code without a
//   text means a single space; codes above 0xFF are ignored.
#include "character_table.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "atomic_file.h"
#include "regular_file.h"
#include "text_codec.h"

namespace varlo {
namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

CharacterTable::CharacterTable() {
    for (int i = 0; i < 256; ++i)
        entries_[i] = std::string(1, static_cast<char>(i));
    entries_[0] = " ";
    entries_[1] = "<SOH>";
    entries_[2] = "<STX>";
    entries_[3] = " ";
    entries_[4] = "<EOT>";
    entries_[5] = "<ENQ>";
    entries_[6] = "<ACK>";
    entries_[7] = "<BEL>";
    entries_[10] = "<LF>";
    entries_[13] = "<CR>";
    entries_[31] = "\xDF";
    entries_[91] = "\xC4";
    entries_[92] = "\xD6";
    entries_[93] = "\xDC";
    entries_[123] = "\xE4";
    entries_[124] = "\xF6";
    entries_[125] = "\xFC";
    entries_[126] = "\xDF";
}

void CharacterTable::ApplyLine(const char* piece, bool& formatError) {
    formatError = false;
    const char* p = piece;
    while (*p && IsBlank(*p))
        ++p;
    if (*p == '\0')
        return;  // an empty line

    // The code: a literal lower-case "0x" and at least one hexadecimal digit.
    if (piece[0] != '0' || piece[1] != 'x' || HexDigitValue(piece[2]) < 0) {
        formatError = true;
        return;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long code = std::strtoul(piece + 2, &end, 16);
    if (end == piece + 2) {
        formatError = true;
        return;
    }
    const bool inRange = errno != ERANGE && code <= 0xFF;

    p = end;
    while (*p && IsBlank(*p))
        ++p;
    std::string text;
    while (*p && !IsBlank(*p) && text.size() < 6)
        text += *p++;
    if (!inRange)
        return;

    if (text.empty()) {
        entries_[code] = " ";
        return;
    }
    // "<0xHH>" is one byte; when HH is not hexadecimal the text is taken literally.
    if (text.size() == 6 && text.compare(0, 3, "<0x") == 0 && text[5] == '>' &&
        HexDigitValue(text[3]) >= 0 && HexDigitValue(text[4]) >= 0) {
        const int v = HexDigitValue(text[3]) * 16 + HexDigitValue(text[4]);
        entries_[code] = v == 0 ? std::string() : std::string(1, static_cast<char>(v));
        return;
    }
    entries_[code] = text;
}

bool CharacterTable::LoadFile(const std::string& path, const FormatErrorQuestion& onFormatError,
                              LoadStatus* status) {
    LoadStatus ignored;
    LoadStatus& out = status != nullptr ? *status : ignored;
    out = LoadStatus::kOk;
    int error = 0;
    File f(OpenRegularFile(path, error));
    if (!f) {
        errno = error;
        out = LoadStatus::kCannotOpen;
        return false;
    }
    // Pieces of at most 79 characters up to and including a line end; a longer line is read
    // in several pieces, each counted as a line.
    // A refused file changes nothing.
    const std::array<std::string, 256> before = entries_;
    char piece[80];
    int line = 0;
    while (std::fgets(piece, sizeof piece, f.get()) != nullptr) {
        if (++line > kMaxFileLines) {
            entries_ = before;
            out = LoadStatus::kTooManyLines;
            return false;
        }
        bool formatError = false;
        ApplyLine(piece, formatError);
        if (formatError && !(onFormatError && onFormatError(line))) {
            out = LoadStatus::kStopped;
            return false;
        }
    }
    if (std::ferror(f.get())) {
        entries_ = before;
        out = LoadStatus::kReadError;
        return false;
    }
    return true;
}

std::string CharacterTable::LoadStatusText(LoadStatus status, int error) {
    switch (status) {
        case LoadStatus::kOk:
            return std::string();
        case LoadStatus::kCannotOpen:
        case LoadStatus::kReadError:
            return FileErrorText(error);
        case LoadStatus::kStopped:
            return "loading stopped at a format error";
        case LoadStatus::kTooManyLines:
            return "refused: more than " + std::to_string(kMaxFileLines) +
                   " lines, the limit of a character table (256 codes)";
    }
    return std::string();
}

bool CharacterTable::WriteFile(const std::string& path) const {
    File f(std::fopen(path.c_str(), "wb"));
    if (!f)
        return false;
    for (int i = 0; i < 256; ++i) {
        const std::string& e = entries_[i];
        const unsigned char first = e.empty() ? 0 : static_cast<unsigned char>(e[0]);
        const bool hexForm =
            first == 0 || first >= 0x80 || !std::isprint(first) || std::isspace(first);
        int written;
        if (hexForm) {
            written = std::fprintf(f.get(), "0x%02X\t<0x%02X>\r\n", i, first);
        } else {
            written = std::fprintf(f.get(), "0x%02X\t%s\r\n", i, e.c_str());
        }
        if (written < 0)
            return false;
    }
    return std::fflush(f.get()) == 0 && !std::ferror(f.get());
}

bool CharacterTable::LoadCharacterTable(const std::string& path, const std::string& defaultPath,
                                        const FormatErrorQuestion& onFormatError) {
    if (path.empty())
        return WriteFile(defaultPath);
    return LoadFile(path, onFormatError);
}

unsigned CharacterTable::FindCharacterCode(unsigned char c) const {
    // A 7-bit character whose own entry is itself goes out as its own code: entries 0 and
    // 3 also show a space, but a pager shows code 0 as NUL, not as a space.
    if (c < 0x80 && entries_[c].size() == 1 && static_cast<unsigned char>(entries_[c][0]) == c)
        return c;
    for (unsigned i = 0; i < 256; ++i) {
        if (entries_[i].size() == 1 && static_cast<unsigned char>(entries_[i][0]) == c)
            return i;
    }
    return c;
}

}  // namespace varlo
