// The message record and the value tables that name its fields. Plain data shared by the
// engine (which fills records), the message list, the file formats and the server.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varlo {

struct CMsg {
    int64_t time = 0;        // seconds since 1970 UTC; 0 = not stamped yet
    uint32_t kind = 0;       // bits 0..3 mode, bits 4..7 source
    uint32_t rateIndex = 0;  // 0 = 2400, 1 = 1200, 2 = 512
    uint32_t address = 0;
    uint32_t function = 0;
    uint32_t msgType = 0;  // 0 Beep, 1 Num, 2 Alpha
    uint32_t shown = 0;
    std::string text;  // Windows-1252 bytes

    uint32_t Mode() const { return kind & 15u; }
    uint32_t Source() const { return (kind >> 4) & 15u; }
};

enum MsgMode : uint32_t {
    kModeQuix = 0,
    kModeTmobil = 1,
    kModeTelmi = 2,
    kModeAuto = 3,
    kModeTx = 4
};
enum MsgSource : uint32_t { kSourceCom = 0, kSourceCh1 = 1, kSourceCh2 = 2 };
// SDR channels 1..8 are sources 3..10.
inline constexpr uint32_t kFirstSdrSource = 3;
inline constexpr int kSdrSources = 8;
inline constexpr size_t kMaxSourceLabel = 16;
enum MsgType : uint32_t { kTypeBeep = 0, kTypeNum = 1, kTypeAlpha = 2 };

// Display names; an index outside a table yields "" so a damaged record cannot read past it.
std::string_view ModeName(uint32_t mode);
// Sources 0..2 by the table; an SDR channel by its label, or "SDR1".."SDR8" when it has none
// (a list from elsewhere, or a channel not configured here).
std::string_view SourceName(uint32_t source);
// A label: 1..16 printable ASCII characters, no quote, backslash or tab (it goes into
// tab-separated lines and JSON as it stands).
bool IsValidSourceLabel(std::string_view label);
// Sets SDR channel `index`'s (0..7) label; an empty label gives back the fixed name. False
// for a bad index or label. Set before receiving starts: the formatters on other threads
// read the labels without a lock.
bool SetSdrSourceLabel(int index, std::string_view label);
std::string_view RateName(uint32_t rateIndex);
std::string_view TypeName(uint32_t msgType);

// 2400 -> 0, 1200 -> 1, anything else (512) -> 2.
uint32_t RateIndexFromBitRate(uint32_t bitRate);
uint32_t BitRateFromRateIndex(uint32_t rateIndex);

}  // namespace varlo
