// The signal view's memory: one health snapshot a second, kept as the span of the last minute
// (what the diagnosis judges) and as the history of the last hour (level per ten seconds,
// calls per minute, the Eb/N0 of each reception that brought calls). Plain C++, fixed rings,
// nothing allocated after construction. Main thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "decoder_health.h"

namespace varlo {

class SignalHistory {
  public:
    static constexpr int kSpanSeconds = 60;    // the diagnosis span
    static constexpr int kHourSeconds = 3600;  // what the plots show
    static constexpr int kLevelBinSeconds = 10;
    static constexpr int kLevelBins = kHourSeconds / kLevelBinSeconds;
    static constexpr int kCallBinSeconds = 60;
    static constexpr int kCallBins = kHourSeconds / kCallBinSeconds;
    static constexpr int kSnrPoints = 1024;

    struct LevelBin {
        int64_t bin = -1;  // bin number (second / kLevelBinSeconds); -1 empty
        double sumSquares = 0;
        uint64_t samples = 0;
        uint64_t clipped = 0;
        float peakDbfs = -120;
        float RmsDbfs() const;
    };
    struct CallBin {
        int64_t bin = -1;
        uint64_t calls = 0;
    };
    struct SnrPoint {
        int64_t second = -1;  // -1 empty
        float snrDb = 0;
        uint8_t slot = 0;  // rate slot
        uint8_t channel = 0;
    };

    // The snapshot of `second` (a steady count of seconds, growing by about one a call).
    void Feed(const HealthSnapshot& now, int64_t second);
    // The figures of the last minute (since the first snapshot until a minute has passed).
    const HealthSnapshot& Span() const { return span_; }
    // Where that span starts: the oldest snapshot kept (all zero until a minute has passed),
    // to measure a span up to a snapshot taken later.
    const HealthSnapshot& SpanStart() const;
    const HealthSnapshot& Latest() const { return latest_; }
    int64_t LastSecond() const { return lastSecond_; }
    bool Empty() const { return fed_ == 0; }

    // The bin of `channel` that holds `second`; null when it holds nothing.
    const LevelBin* Level(int channel, int64_t second) const;
    // Calls in the minute that holds `second`; -1 when nothing was recorded then.
    int64_t CallsInMinute(int64_t second) const;
    const std::array<SnrPoint, kSnrPoints>& SnrPoints() const { return snr_; }

  private:
    std::array<HealthSnapshot, kSpanSeconds> ring_{};
    HealthSnapshot latest_;
    HealthSnapshot span_;
    uint64_t fed_ = 0;
    int64_t lastSecond_ = 0;
    std::array<LevelBin, kLevelBins> level_[kHealthChannels]{};
    std::array<CallBin, kCallBins> calls_{};
    std::array<SnrPoint, kSnrPoints> snr_{};
    size_t snrHead_ = 0;
};

}  // namespace varlo
