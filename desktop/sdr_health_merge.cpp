// Adding up the SDR channels' figures and picking the channel shown.
#include "sdr_health_merge.h"

#include <algorithm>

namespace varlo {

// Each call takes every channel's change since the previous call and adds it to totals_. The
// reference stays valid, and the totals keep changing, until the next call.
const HealthSnapshot& SdrHealthMerge::Merge(const std::vector<HealthSnapshot>& channels,
                                            uint64_t run) {
    // A zero baseline makes the first step of a run the channels' whole counters.
    if (!started_ || run != run_) {
        // Counters of a new run start at zero.
        started_ = true;
        run_ = run;
        last_.assign(channels.size(), HealthSnapshot{});
    }
    // Channels added within a run get a zero baseline, so their first step counts everything they
    // have.
    if (last_.size() < channels.size())
        last_.resize(channels.size());
    // The merged figures read as one channel. enabled and every rate's state are worked out anew
    // on each call, while the counters below keep adding up across calls.
    totals_.channels = 1;
    totals_.enabled = false;
    for (int r = 0; r < kHealthRates; ++r)
        totals_.rate[0][r].state = DecoderState::kOff;
    LevelHealth loudest;
    // Starting at -1 lets any channel with samples win; channels with no samples in this step are
    // skipped.
    double loudestPower = -1;
    for (size_t c = 0; c < channels.size(); ++c) {
        const HealthSnapshot& now = channels[c];
        const HealthSnapshot step = HealthDelta(now, last_[c]);
        last_[c] = now;
        const LevelHealth& l = step.level[0];
        // The mean square of this step is compared; the strict comparison keeps the earlier
        // channel on a tie.
        if (l.samples != 0 && l.sumSquares / static_cast<double>(l.samples) > loudestPower) {
            loudestPower = l.sumSquares / static_cast<double>(l.samples);
            loudest = l;
        }
        totals_.enabled = totals_.enabled || now.enabled;
        // demod comes from the last channel in the list.
        totals_.demod = now.demod;
        for (int r = 0; r < kHealthRates; ++r) {
            const RateHealth& s = step.rate[0][r];
            RateHealth& t = totals_.rate[0][r];
            // The merged state is the highest-ordered state of any channel.
            t.state = std::max(t.state, s.state);
            t.preambles += s.preambles;
            t.syncs += s.syncs;
            t.cutPreambles += s.cutPreambles;
            t.calls += s.calls;
            t.codewords += s.codewords;
            t.corrected += s.corrected;
            t.rejected += s.rejected;
            // The call SNR comes from the last channel that had calls with an SNR in this step.
            if (s.calls != 0 && s.hasCallSnr) {
                t.hasCallSnr = true;
                t.callSnrDb = s.callSnrDb;
            }
        }
    }
    // The level is the loudest channel's, the one a signal is on (the clipping is the
    // device's, the same on every channel).
    if (loudestPower >= 0) {
        LevelHealth& t = totals_.level[0];
        t.samples += loudest.samples;
        t.sumSquares += loudest.sumSquares;
        t.clipped += loudest.clipped;
        t.rmsDbfs = loudest.rmsDbfs;
        t.peakDbfs = loudest.peakDbfs;
    }
    return totals_;
}

// A picked channel in range wins outright; otherwise the current channel stays while it has a
// carrier. For example, with carriers {false, true, false}, picked -1 and current 0, the result is
// 1. With no carrier at all, the result is the current channel if it is valid, else 0.
int PickSdrChannel(int picked, int current, const std::vector<bool>& carriers) {
    const int count = static_cast<int>(carriers.size());
    if (count == 0)
        return -1;
    if (picked >= 0 && picked < count)
        return picked;
    if (current >= 0 && current < count && carriers[static_cast<size_t>(current)])
        return current;
    for (int c = 0; c < count; ++c) {
        if (carriers[static_cast<size_t>(c)])
            return c;
    }
    return current >= 0 && current < count ? current : 0;
}

}  // namespace varlo
