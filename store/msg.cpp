// Value tables of the message record.
#include "msg.h"

#include <array>

namespace varlo {
namespace {

// Any index at or past N yields an empty view instead of reading past the table.
template <size_t N>
std::string_view Pick(const std::array<std::string_view, N>& table, uint32_t index) {
    return index < N ? table[index] : std::string_view();
}

constexpr std::array<std::string_view, 5> kModeNames = {"QUIX", "TMOBIL", "TELMI", "?", "TXMSG"};
constexpr std::array<std::string_view, 3> kSourceNames = {"COM", "CH1", "CH2"};
constexpr std::array<std::string_view, 3> kRateNames = {"2400", "1200", "512"};
constexpr std::array<std::string_view, 3> kTypeNames = {"Beep", "Num", "Alpha"};

constexpr std::array<std::string_view, kSdrSources> kSdrNames = {"SDR1", "SDR2", "SDR3", "SDR4",
                                                                 "SDR5", "SDR6", "SDR7", "SDR8"};

// A label is stored in place without a terminating NUL; a size of 0 means no label is set.
struct Label {
    char text[kMaxSourceLabel + 1] = {};
    size_t size = 0;
};
std::array<Label, kSdrSources> g_sdrLabels;

}  // namespace

std::string_view ModeName(uint32_t mode) {
    return Pick(kModeNames, mode);
}
std::string_view SourceName(uint32_t source) {
    // Sources 3 through 10 are SDR channels: source 5, for example, is channel index 2 and shows
    // its label, or "SDR3" without one.
    if (source >= kFirstSdrSource && source < kFirstSdrSource + kSdrSources) {
        const Label& label = g_sdrLabels[source - kFirstSdrSource];
        return label.size != 0 ? std::string_view(label.text, label.size)
                               : kSdrNames[source - kFirstSdrSource];
    }
    return Pick(kSourceNames, source);
}

bool IsValidSourceLabel(std::string_view label) {
    if (label.empty() || label.size() > kMaxSourceLabel)
        return false;
    for (char c : label) {
        // The range 0x20..0x7E already excludes tab, the other control bytes, DEL and every byte
        // above 0x7E.
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\')
            return false;
    }
    return true;
}

bool SetSdrSourceLabel(int index, std::string_view label) {
    // An empty label skips validation and sets size 0, which SourceName reads as the fixed name.
    if (index < 0 || index >= kSdrSources || (!label.empty() && !IsValidSourceLabel(label)))
        return false;
    Label& l = g_sdrLabels[index];
    // At most kMaxSourceLabel bytes get this far, so the copy fits the buffer.
    label.copy(l.text, label.size());
    l.size = label.size();
    return true;
}
std::string_view RateName(uint32_t rateIndex) {
    return Pick(kRateNames, rateIndex);
}
std::string_view TypeName(uint32_t msgType) {
    return Pick(kTypeNames, msgType);
}

uint32_t RateIndexFromBitRate(uint32_t bitRate) {
    if (bitRate == 2400)
        return 0;
    if (bitRate == 1200)
        return 1;
    return 2;
}

uint32_t BitRateFromRateIndex(uint32_t rateIndex) {
    static constexpr uint32_t kRates[] = {2400, 1200, 512};
    // An index outside 0..2 gives 512, the same default RateIndexFromBitRate uses: 9600 gives
    // index 2, which gives back 512.
    return rateIndex < 3 ? kRates[rateIndex] : 512;
}

}  // namespace varlo
