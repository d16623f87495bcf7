// Binning of the health snapshots into the last minute and the last hour.
#include "signal_history.h"

#include <algorithm>
#include <cmath>

namespace varlo {

// Power in dB from the mean square (10·log10, not 20), floored at -120; an empty bin or a
// non-positive sum gives the floor instead of the log of zero. A mean square of 0.01 gives
// 10·log10(0.01) = -20.
float SignalHistory::LevelBin::RmsDbfs() const {
    if (samples == 0 || sumSquares <= 0)
        return -120;
    return std::max(-120.0f,
                    static_cast<float>(10 * std::log10(sumSquares / static_cast<double>(samples))));
}

namespace {
const HealthSnapshot kStart;
}  // namespace

const HealthSnapshot& SignalHistory::SpanStart() const {
    // Once 60 snapshots are in, slot fed_ % 60 holds the oldest one, the one the next Feed
    // overwrites: after 75 feeds, slot 15 holds feed 15, the oldest of feeds 15 to 74.
    return fed_ >= kSpanSeconds ? ring_[fed_ % kSpanSeconds] : kStart;
}

void SignalHistory::Feed(const HealthSnapshot& now, int64_t second) {
    // The first feed has no earlier snapshot, so it is measured against itself, not against a
    // default snapshot.
    const HealthSnapshot& previous = fed_ == 0 ? now : latest_;
    const HealthSnapshot step = HealthDelta(now, previous);

    // The slot about to be refilled holds the snapshot of a minute ago once the ring is full.
    HealthSnapshot& slot = ring_[fed_ % kSpanSeconds];
    // The span must be taken before the slot is overwritten, while it still holds the snapshot of
    // a minute ago.
    span_ = HealthDelta(now, fed_ >= kSpanSeconds ? slot : kStart);
    slot = now;
    latest_ = now;
    lastSecond_ = second;
    ++fed_;

    for (int c = 0; c < kHealthChannels; ++c) {
        const LevelHealth& l = step.level[c];
        // A channel with no new samples is skipped, so it neither creates nor resets a bin.
        if (l.samples == 0)
            continue;
        // 360 ten-second slots reused hourly: second 125 is bin 12 in slot 12, and second 3725 is
        // bin 372, also in slot 12.
        LevelBin& b = level_[c][static_cast<size_t>(second / kLevelBinSeconds) % kLevelBins];
        // The slot still holds an older bin, so it starts over.
        if (b.bin != second / kLevelBinSeconds)
            b = LevelBin{second / kLevelBinSeconds};
        b.sumSquares += l.sumSquares;
        b.samples += l.samples;
        b.clipped += l.clipped;
        b.peakDbfs = std::max(b.peakDbfs, l.peakDbfs);
    }

    uint64_t calls = 0;
    for (int c = 0; c < kHealthChannels; ++c) {
        for (int r = 0; r < kHealthRates; ++r) {
            const RateHealth& h = step.rate[c][r];
            calls += h.calls;
            // Each channel and rate with calls and a call Eb/N0 adds one point; past 1024 points
            // the oldest is overwritten.
            if (h.calls != 0 && h.hasCallSnr) {
                snr_[snrHead_] = {second, h.callSnrDb, static_cast<uint8_t>(r),
                                  static_cast<uint8_t>(c)};
                snrHead_ = (snrHead_ + 1) % kSnrPoints;
            }
        }
    }
    CallBin& b = calls_[static_cast<size_t>(second / kCallBinSeconds) % kCallBins];
    // A call bin is made even for zero calls, so a minute that was fed reports 0 rather than -1.
    if (b.bin != second / kCallBinSeconds)
        b = CallBin{second / kCallBinSeconds, 0};
    b.calls += calls;
}

const SignalHistory::LevelBin* SignalHistory::Level(int channel, int64_t second) const {
    // A negative second would give a negative remainder and a slot index out of range.
    if (second < 0)
        return nullptr;
    const LevelBin& b =
        level_[channel][static_cast<size_t>(second / kLevelBinSeconds) % kLevelBins];
    return b.bin == second / kLevelBinSeconds && b.samples != 0 ? &b : nullptr;
}

int64_t SignalHistory::CallsInMinute(int64_t second) const {
    if (second < 0)
        return -1;
    const CallBin& b = calls_[static_cast<size_t>(second / kCallBinSeconds) % kCallBins];
    return b.bin == second / kCallBinSeconds ? static_cast<int64_t>(b.calls) : -1;
}

}  // namespace varlo
