// The signal view's tap on one SDR channel: the channel's baseband turned into the frequency
// its carrier stands at (as a receiver's FM discriminator gives it), averaged down to the
// sound decoders' rate, and the middles of the bits the FSK demodulator's recovered clocks
// took, both written to channel 0 of a SignalTap. FskSoftDemod feeds it on the receiver's
// thread while it is attached; nothing is allocated.
#pragma once

#include <complex>
#include <cstdint>

#include "signal_tap.h"

namespace varlo {

class DemodTap {
  public:
    // The tap's full scale: +-this many Hz from the channel's centre.
    static constexpr double kFullScaleHz = 8000;

    // Writes to `tap` from now on (null stops); `sampleRate` is the baseband's. The tap's
    // sample count goes on where it stood, so a reader sees one continuous stream.
    void Attach(SignalTap* tap, double sampleRate);
    SignalTap* Tap() const { return tap_; }

    // The next baseband sample.
    void Sample(std::complex<float> x) {
        const std::complex<float> turn = x * std::conj(last_);
        last_ = x;
        sum_ += std::arg(turn);
        ++count_;
        phase_ += ratio_;
        if (phase_ >= 1)
            Emit();
    }
    // A bit of rate slot `slot` whose middle lies `ago` baseband samples before the end of
    // the newest sample given to Sample.
    void Bit(int slot, double ago);

  private:
    void Emit();

    SignalTap* tap_ = nullptr;
    double ratio_ = 0;    // tap samples per baseband sample
    double toScale_ = 0;  // radians per sample to tap units
    std::complex<float> last_{};
    double sum_ = 0;  // phase steps since the last tap sample
    int count_ = 0;   // ... and their number
    double phase_ = 0;
    double emittedHalf_ = 0;  // half the baseband samples the newest tap sample averaged
};

}  // namespace varlo
