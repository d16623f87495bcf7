// Windows-1252 to UTF-8, and JSON string escaping.
#include "text_codec.h"

#include <cstdint>
#include <cstdio>

namespace varlo {
namespace {

// Code points of 0x80..0x9F; the five bytes Windows-1252 leaves undefined map to the C1
// control with the same value, as the usual converters do.
constexpr char32_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Handles one to three bytes, which covers every value passed here: each kHigh entry is below
// U+10000, so U+20AC, for example, gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// ASCII letters and 0xC0..0xDE except 0xD7 move up by 0x20 (0xC9 becomes 0xE9); three letters in
// the 0x80 row move up by 0x10, 0x9F maps to 0xFF, and every other byte is returned unchanged.
char Cp1252Lower(char c) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
        return static_cast<char>(u + 0x20);
    switch (u) {
        case 0x8A:  // S caron
        case 0x8C:  // OE
        case 0x8E:  // Z caron
            return static_cast<char>(u + 0x10);
        case 0x9F:  // Y diaeresis
            return static_cast<char>(0xFF);
        default:
            return c;
    }
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (unsigned char c : bytes) {
        // Only 0x80..0x9F need the table; every other byte equals its code point, so 0xE9 becomes
        // C3 A9.
        if (c >= 0x80 && c < 0xA0) {
            AppendUtf8(out, kHigh[c - 0x80]);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string JsonEscape(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 8);
    for (unsigned char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

}  // namespace varlo

namespace varlo {

// On the first failure this returns false with the offending bytes in bad, and out keeps what was
// converted before that point.
bool Utf8ToCp1252(std::string_view utf8, std::string& out, std::string& bad) {
    out.clear();
    size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            bad = std::string(1, static_cast<char>(c));
            return false;
        }
        // A sequence cut short by the end of the input reports the rest of the input as bad.
        if (i + len > utf8.size()) {
            bad = std::string(utf8.substr(i));
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
            if ((cc & 0xC0) != 0x80) {
                // bad holds everything from the lead byte through the first byte that is not a
                // continuation byte.
                bad = std::string(utf8.substr(i, k + 1));
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        int byte = -1;
        // U+20AC maps to 0x80 and U+0081 maps back to 0x81; a code point with no entry, such as
        // any above U+FFFF, fails.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            byte = static_cast<int>(cp);
        } else {
            for (int k = 0; k < 32; ++k) {
                if (kHigh[k] == cp)
                    byte = 0x80 + k;
            }
        }
        if (byte < 0) {
            bad = std::string(utf8.substr(i, len));
            return false;
        }
        out += static_cast<char>(byte);
        i += len;
    }
    return true;
}

}  // namespace varlo
