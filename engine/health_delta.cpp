// The figures of a span: the difference of two health snapshots.
#include <cmath>

#include "decoder_health.h"

namespace varlo {

// Copies `later` and subtracts the earlier snapshot's counters, so `earlier` must come from the
// same meter and an earlier moment; the span's RMS level is then recomputed from the differences.
HealthSnapshot HealthDelta(const HealthSnapshot& later, const HealthSnapshot& earlier) {
    HealthSnapshot d = later;
    for (int c = 0; c < kHealthChannels; ++c) {
        LevelHealth& l = d.level[c];
        const LevelHealth& e = earlier.level[c];
        l.samples -= e.samples;
        l.clipped -= e.clipped;
        l.sumSquares -= e.sumSquares;
        // With no samples in the span, rmsDbfs keeps the later snapshot's value.
        if (l.samples > 0) {
            const double meanSquare = l.sumSquares / static_cast<double>(l.samples);
            // Example: a mean square of 0.01 gives -20 dBFS; silence is floored at -120.
            l.rmsDbfs =
                meanSquare > 1e-12 ? static_cast<float>(10 * std::log10(meanSquare)) : -120.0f;
        }
        for (int r = 0; r < kHealthRates; ++r) {
            RateHealth& x = d.rate[c][r];
            const RateHealth& y = earlier.rate[c][r];
            // Only counters subtract; the SNR, clock and state figures stay as the later snapshot
            // gave them.
            x.preambles -= y.preambles;
            x.syncs -= y.syncs;
            x.cutPreambles -= y.cutPreambles;
            x.calls -= y.calls;
            x.codewords -= y.codewords;
            x.corrected -= y.corrected;
            x.rejected -= y.rejected;
        }
    }
    return d;
}

}  // namespace varlo
