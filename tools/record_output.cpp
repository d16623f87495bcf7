// Line and JSON output of decoded calls; texts go from Windows-1252 to UTF-8 here.
#include "record_output.h"

#include <ctime>

#include "record_format.h"
#include "text_codec.h"

namespace varlo {

std::string FormatRecordJson(const CMsg& msg, const std::string& alias, int64_t timeMs) {
    // Floor division, so times before 1970 keep a positive millisecond part.
    int64_t seconds = timeMs / 1000;
    int64_t millis = timeMs % 1000;
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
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

void PrintRecord(std::FILE* out, const CMsg& msg, const std::string& alias, int64_t timeMs,
                 const OutputOptions& options) {
    if (options.json) {
        const std::string json = FormatRecordJson(msg, alias, timeMs);
        std::fprintf(out, "%s\n", json.c_str());
    } else {
        std::string line = Cp1252ToUtf8(FormatRecordLine(msg, alias));
        if (!options.crlf && line.size() >= 2) {
            line.erase(line.size() - 2);
            line += '\n';
        }
        std::fwrite(line.data(), 1, line.size(), out);
    }
    std::fflush(out);
}

}  // namespace varlo
