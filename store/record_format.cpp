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

std::string FormatRecordLine(const CMsg& msg, const std::string& aliasText) {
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
    std::string line;
    line.reserve(std::strlen(head) + aliasText.size() + std::strlen(tail) + msg.text.size() + 2);
    line += head;
    line += aliasText;
    line += tail;
    line += msg.text;
    line += "\r\n";
    return line;
}

}  // namespace varlo
