// The engine's side of health measurement: levels per buffer and the snapshot, which joins
// the meter's figures with the decoders' state.
#include <utility>

#include "engine.h"

namespace varlo {

void CEngine::MeasureHealthBuffer(const int16_t* samples, size_t count, size_t first) {
    // The preamble tones of the rates switched off are listened for apart from the decoders.
    const uint8_t off = static_cast<uint8_t>(~rateMask & 7u);
    if (channels != 1) {
        health_.Sums(0, samples, count, 1);
        health_.Levels(0, samples, count, 1);
        if (off)
            health_.Tones(0, samples, count, 1, off);
        return;
    }
    const size_t second = 1 - first;
    for (const auto& [channel, start] : {std::pair{0, first}, std::pair{1, second}}) {
        if (count <= start)
            continue;
        health_.Sums(channel, samples + start, count - start, 2);
        health_.Levels(channel, samples + start, count - start, 2);
        if (off)
            health_.Tones(channel, samples + start, count - start, 2, off);
    }
}

static_assert(SoftChannel::kHistory == HealthMeter::kHistory, "the meter reads the sums as kept");

void CEngine::ShareHealthSums() {
    for (int c = 0; c < kHealthChannels; ++c) {
        SoftChannel& soft = softChannels_[c];
        health_.ShareSums(c, demod ? soft.sums : nullptr, demod ? &soft.taken : nullptr);
    }
}

void CEngine::EndHealthBuffer() {
    health_.EndBuffer(0, peakLevel[0]);
    if (channels == 1)
        health_.EndBuffer(1, peakLevel[1]);
}

void CEngine::TakeHealthSnapshot(HealthSnapshot& out) const {
    out = HealthSnapshot();
    out.enabled = healthEnabled;
    out.channels = channels == 1 ? 2 : 1;
    out.demod = demod;
    for (int c = 0; c < kHealthChannels; ++c) {
        health_.FillLevel(c, out.level[c]);
        for (int r = 0; r < kHealthRates; ++r) {
            health_.FillRate(c, r, IsRunning(c, r), decoders_[c][r].syncCredit != 0,
                             out.rate[c][r]);
        }
    }
}

}  // namespace varlo
