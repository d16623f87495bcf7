// The JSON object of a call; texts go from Windows-1252 to UTF-8 here, the station name is
// UTF-8 already.
#include "record_json.h"

#include <cstdio>
#include <ctime>

#include "record_format.h"
#include "text_codec.h"

namespace varlo {

// Negative values round toward minus infinity: -1 ms gives -((1 + 999) / 1000) = -1 s, and -1500
// ms gives -2 s.
int64_t SecondsOfMs(int64_t ms) {
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

std::string FormatRecordJson(const CMsg& msg, const std::string& alias, int64_t timeMs,
                             const std::string& station) {
    // Rounded down, so times before 1970 keep a positive millisecond part.
    const int64_t seconds = SecondsOfMs(timeMs);
    // This stays within 0..999, so %03d writes exactly three digits: -1500 ms becomes -2 s plus
    // 500 ms, written as 1969-12-31T23:59:58.500Z.
    const int64_t millis = timeMs - seconds * 1000;
    const time_t t = static_cast<time_t>(seconds);
    struct tm utc {};
    char stamp[64];
    if (gmtime_r(&t, &utc) != nullptr) {
        char date[48];
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc);
        std::snprintf(stamp, sizeof stamp, "%s.%03dZ", date, static_cast<int>(millis));
    } else {
        // A time that gmtime_r cannot convert is written as its whole seconds, without a fraction
        // or Z.
        std::snprintf(stamp, sizeof stamp, "%lld", static_cast<long long>(seconds));
    }
    std::string json = "{\"time\":\"";
    json += stamp;
    json += "\",\"source\":\"";
    json += SourceName(msg.Source());
    json += "\",\"rate\":";
    // The rate is written as the bit rate, not the index; an index outside 0..2 gives 512.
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
    // Alias and text are converted from Windows-1252 before escaping, while the station is only
    // escaped.
    json += JsonEscape(Cp1252ToUtf8(alias));
    json += "\",\"text\":\"";
    json += JsonEscape(Cp1252ToUtf8(msg.text));
    json += '"';
    if (!station.empty()) {
        json += ",\"station\":\"";
        json += JsonEscape(station);
        json += '"';
    }
    json += '}';
    return json;
}

}  // namespace varlo
