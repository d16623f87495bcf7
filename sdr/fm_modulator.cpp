// The carrier's phase advances by one rotation per output sample; the rotation is worked out
// once per baseband sample (the baseband is already smooth at that rate).
#include "fm_modulator.h"

#include <cmath>

namespace varlo {

FmChannelModulator::FmChannelModulator(const std::vector<float>& baseband, double basebandRate,
                                       double sampleRate, double carrierOffset, double deviation,
                                       float amplitude)
    : baseband_(baseband),
      ratio_(basebandRate / sampleRate),
      sampleRate_(sampleRate),
      offset_(carrierOffset),
      deviation_(deviation),
      amplitude_(amplitude) {}

// Rounds up so a partial last step still counts: 10 baseband samples at a ratio of 0.3 give
// ceil(33.3) = 34 output samples.
size_t FmChannelModulator::Length() const {
    return static_cast<size_t>(std::ceil(baseband_.size() / ratio_));
}

void FmChannelModulator::AddTo(std::complex<float>* out, size_t n) {
    // No index equals SIZE_MAX, so the first sample of every call works out its rotation afresh.
    size_t lastIndex = SIZE_MAX;
    std::complex<double> step{1, 0};
    bool on = false;
    for (size_t i = 0; i < n; ++i, ++done_) {
        // The baseband sample held during this output sample: with a ratio of 0.25, output samples
        // 0 to 3 use index 0 and sample 4 uses index 1.
        const auto index = static_cast<size_t>(static_cast<double>(done_) * ratio_);
        if (index >= baseband_.size())
            return;
        if (index != lastIndex) {
            lastIndex = index;
            const float m = baseband_[index];
            // Where the baseband is NaN the phasor keeps turning at the bare offset, but nothing
            // is added to the output.
            on = !std::isnan(m);
            const double f = offset_ + (on ? deviation_ * m : 0.0);
            step = std::polar(1.0, 2 * M_PI * f / sampleRate_);
            // Rescaled to unit length so rounding in the repeated multiplications does not let the
            // amplitude drift.
            phasor_ /= std::abs(phasor_);
        }
        phasor_ *= step;
        if (on)
            out[i] += std::complex<float>(static_cast<float>(phasor_.real()) * amplitude_,
                                          static_cast<float>(phasor_.imag()) * amplitude_);
    }
}

}  // namespace varlo
