// Renders one pager channel as FM-modulated IQ: the discriminator-like baseband of its calls
// (NaN where the transmitter is off) frequency-modulates a carrier at an offset from the
// tuned centre. Pure DSP; used by varlo-encode, the tests and the benchmarks.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace varlo {

class FmChannelModulator {
  public:
    // `baseband` in -1..1 at `basebandRate` (NaN: carrier off), kept by reference and read
    // from its start; +1 is `deviation` Hz above the carrier.
    FmChannelModulator(const std::vector<float>& baseband, double basebandRate, double sampleRate,
                       double carrierOffset, double deviation, float amplitude);

    // Adds the next `n` output samples into `out`; past the end of the baseband nothing.
    void AddTo(std::complex<float>* out, size_t n);
    // Output samples the baseband lasts.
    size_t Length() const;

  private:
    const std::vector<float>& baseband_;
    double ratio_;  // baseband samples per output sample
    double sampleRate_;
    double offset_;
    double deviation_;
    float amplitude_;
    size_t done_ = 0;  // output samples rendered so far
    std::complex<double> phasor_{1, 0};
};

}  // namespace varlo
