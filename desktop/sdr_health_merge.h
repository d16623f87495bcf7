// The signal view's history with an SDR receiver as the input: the channels' health figures
// added up into one snapshot (rate by rate, as channel 0) whose counters only grow, and the
// choice of the channel whose signal the scope and the eyes show. Plain C++; main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder_health.h"

namespace varlo {

class SdrHealthMerge {
  public:
    // The totals after the input published `channels` (one snapshot per receiver channel)
    // in its run `run`. A new run's decoders count from zero again: what they count is added
    // on, so the totals never go back. A rate's Eb/N0 per call is that of the channel whose
    // calls arrived last; its state the furthest any channel has reached; the level that of
    // the loudest channel at each merge.
    const HealthSnapshot& Merge(const std::vector<HealthSnapshot>& channels, uint64_t run);
    const HealthSnapshot& Totals() const { return totals_; }

  private:
    HealthSnapshot totals_;
    std::vector<HealthSnapshot> last_;  // per channel, as last merged in this run
    uint64_t run_ = 0;
    bool started_ = false;
};

// The channel to show: `picked` when the user chose one (>= 0 and in range), otherwise the
// one with a carrier, preferring `current` while it keeps its carrier; with no carrier
// anywhere `current` stays (0 at first). -1 when there is no channel.
int PickSdrChannel(int picked, int current, const std::vector<bool>& carriers);

}  // namespace varlo
