// Line and JSON output of decoded calls; texts go from Windows-1252 to UTF-8 here.
#include "record_output.h"

#include <cerrno>
#include <ctime>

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

int64_t SecondsOfMs(int64_t ms) {
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

std::string FormatRecordJson(const CMsg& msg, const std::string& alias, int64_t timeMs) {
    // Rounded down, so times before 1970 keep a positive millisecond part.
    const int64_t seconds = SecondsOfMs(timeMs);
    const int64_t millis = timeMs - seconds * 1000;
    const time_t t = static_cast<time_t>(seconds);
    struct tm utc {};
    char stamp[64];
    if (gmtime_r(&t, &utc) != nullptr) {
        char date[48];
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc);
        std::snprintf(stamp, sizeof stamp, "%s.%03dZ", date, static_cast<int>(millis));
    } else {
        std::snprintf(stamp, sizeof stamp, "%lld", static_cast<long long>(seconds));
    }
    std::string json = "{\"time\":\"";
    json += stamp;
    json += "\",\"source\":\"";
    json += SourceName(msg.Source());
    json += "\",\"rate\":";
    json += std::to_string(BitRateFromRateIndex(msg.rateIndex));
    json += ",\"address\":";
    json += std::to_string(msg.address);
    json += ",\"function\":";
    json += std::to_string(msg.function);
    json += ",\"type\":\"";
    json += TypeName(msg.msgType);
    json += "\",\"mode\":\"";
    json += ModeName(msg.Mode());
    json += "\",\"alias\":\"";
    json += JsonEscape(Cp1252ToUtf8(alias));
    json += "\",\"text\":\"";
    json += JsonEscape(Cp1252ToUtf8(msg.text));
    json += "\"}";
    return json;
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
