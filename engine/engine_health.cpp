// The engine's side of health measurement: levels per buffer and the snapshot, which joins
// the meter's figures with the decoders' state.
#include "engine.h"

namespace varlo {

void CEngine::ListenToSwitchedOffRates(const int16_t* samples, size_t count, size_t first) {
    const uint8_t off = static_cast<uint8_t>(~rateMask & 7u);
    if (channels != 1) {
        health_.Tones(0, samples, count, 1, off);
        return;
    }
    const size_t second = 1 - first;
    if (count > first)
        health_.Tones(0, samples + first, count - first, 2, off);
    if (count > second)
        health_.Tones(1, samples + second, count - second, 2, off);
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
