// Averaging the discriminator down to the tap's rate and placing the bit middles on it.
#include "demod_tap.h"

#include <algorithm>
#include <cmath>

#include "health_meter.h"

namespace varlo {

void DemodTap::Attach(SignalTap* tap, double sampleRate) {
    tap_ = tap;
    ratio_ = HealthMeter::kSampleRate / sampleRate;
    toScale_ = sampleRate / (2 * M_PI) / kFullScaleHz * 32767;
    sum_ = 0;
    count_ = 0;
    phase_ = 0;
    emittedHalf_ = 0;
}

void DemodTap::Emit() {
    phase_ -= 1;
    const double value = std::clamp(sum_ / count_ * toScale_, -32767.0, 32767.0);
    tap_->Sample(0, static_cast<int32_t>(std::lround(value)));
    emittedHalf_ = count_ / 2.0;
    sum_ = 0;
    count_ = 0;
}

void DemodTap::Bit(int slot, double ago) {
    // The newest tap sample stands for the middle of the samples it averaged.
    tap_->Bit(0, slot, (ago - count_ - emittedHalf_) * ratio_);
}

}  // namespace varlo
