// Line and JSON output of decoded calls; texts go from Windows-1252 to UTF-8 here.
#include "record_output.h"

#include <cerrno>
#include <ctime>

#include "record_format.h"
#include "text_codec.h"

namespace varlo {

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
        std::string line = Cp1252ToUtf8(FormatRecordLine(msg, alias));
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
