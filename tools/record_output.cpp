// Line and JSON output of decoded calls; texts go from Windows-1252 to UTF-8 here.
#include "record_output.h"

#include <cerrno>

#include "record_format.h"
#include "text_codec.h"

namespace varlo {

namespace {

// ASCII and ISO 6429 names of the control characters.
constexpr const char* kC0Names[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                      "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                      "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                      "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// The five Windows-1252 bytes without a character stand for the C1 controls of their value.
const char* C1Name(unsigned char c) {
    switch (c) {
        case 0x81:
            return "HOP";
        case 0x8D:
            return "RI";
        case 0x8F:
            return "SS3";
        case 0x90:
            return "DCS";
        case 0x9D:
            return "OSC";
        default:
            return nullptr;
    }
}

}  // namespace

std::string ShowControls(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const char* name = nullptr;
        if (c == '\t') {
            shown += ' ';  // a tab would add a field to the line
            continue;
        }
        if (c < 0x20) {
            name = kC0Names[c];
        } else if (c == 0x7F) {
            name = "DEL";
        } else {
            name = C1Name(c);
        }
        if (name == nullptr) {
            shown += ch;
        } else {
            shown += '<';
            shown += name;
            shown += '>';
        }
    }
    return shown;
}

int PrintRecord(std::FILE* out, const CMsg& msg, const std::string& alias, int64_t timeMs,
                const OutputOptions& options) {
    errno = 0;  // the first failing write leaves its reason here
    if (options.json) {
        const std::string json = FormatRecordJson(msg, alias, timeMs);
        std::fputs(json.c_str(), out);
        std::fputc('\n', out);
    } else {
        // A terminal must not act on control characters received over the air.
        CMsg shown = msg;
        shown.text = ShowControls(msg.text);
        std::string line = Cp1252ToUtf8(FormatRecordLine(shown, ShowControls(alias)));
        if (!options.crlf && line.size() >= 2) {
            line.erase(line.size() - 2);
            line += '\n';
        }
        std::fwrite(line.data(), 1, line.size(), out);
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        const int error = errno != 0 ? errno : EIO;
        std::clearerr(out);
        return error;
    }
    return 0;
}

}  // namespace varlo
