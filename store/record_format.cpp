// Record line and date-time text.
#include "record_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace varlo {
namespace {

TimeFormatter& Formatter() {
    static TimeFormatter formatter;
    return formatter;
}

void FormatTimeC(int64_t time, char buf[32]) {
    const time_t t = static_cast<time_t>(time);
    struct tm local;
    if (localtime_r(&t, &local) == nullptr || std::strftime(buf, 32, "%x %X", &local) == 0) {
        std::snprintf(buf, 32, "%lld", static_cast<long long>(time));
    }
}

}  // namespace

void SetTimeFormatter(TimeFormatter formatter) {
    Formatter() = std::move(formatter);
}

void FormatTime(int64_t time, char buf[32]) {
    if (Formatter()) {
        const std::string text = Formatter()(time);
        const size_t n = std::min<size_t>(text.size(), 31);
        std::memcpy(buf, text.data(), n);
        buf[n] = '\0';
        return;
    }
    FormatTimeC(time, buf);
}

std::string FormatTime(int64_t time) {
    char buf[32];
    FormatTime(time, buf);
    return buf;
}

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

std::string FormatRecordLine(const CMsg& msg, const std::string& shownAlias) {
    char head[128];
    char timeText[32];
    FormatTime(msg.time, timeText);
    const std::string source(SourceName(msg.Source()));
    const std::string rate(RateName(msg.rateIndex));
    const std::string type(TypeName(msg.msgType));
    // The sound and serial sources are cut to four characters; an SDR channel's label is
    // shown whole (it is at most 16 characters).
    const char* format = msg.Source() >= kFirstSdrSource ? "%s\t%-4s\t%-5.5s\t%7.7d\t"
                                                         : "%s\t%-4.4s\t%-5.5s\t%7.7d\t";
    std::snprintf(head, sizeof head, format, timeText, source.c_str(), rate.c_str(),
                  static_cast<int>(msg.address));
    char tail[64];
    std::snprintf(tail, sizeof tail, "\t%d (%-5.5s)\t", static_cast<int>(msg.function),
                  type.c_str());
    // Texts from the air (and aliases from a file) show their control characters by name: a
    // tab would add a field, an escape sequence would drive the reader's terminal.
    const std::string aliasText = ShowControls(shownAlias);
    const std::string text = ShowControls(msg.text);
    std::string line;
    line.reserve(std::strlen(head) + aliasText.size() + std::strlen(tail) + text.size() + 2);
    line += head;
    line += aliasText;
    line += tail;
    line += text;
    line += "\r\n";
    return line;
}

}  // namespace varlo
