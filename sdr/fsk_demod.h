// Non-coherent FSK demodulation of one channel's baseband IQ with soft decisions, for all
// three POCSAG bit rates at once. Each bit is the difference of the magnitudes of matched
// filters (the integral over the bit of the signal mixed down from a tone) above and below
// the carrier, so there is no discriminator and no FM threshold: near the noise it keeps
// working where a discriminator's clicks take over. Transmitters differ in deviation and
// shape their data, so the tone a run of bits settles on varies; each side therefore has a
// bank of tones 250 Hz apart over 2.5..5.5 kHz and takes the strongest. Bit timing is recovered per
// rate as the enhanced audio demodulator does (an integral over a window centred on the boundary,
// interpolated between samples). Pure DSP; one instance per channel, on the receiver's thread; no
// allocation.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>

namespace varlo {

class SoftBitSink {
  public:
    virtual ~SoftBitSink() = default;
    // One bit of rate slot 0 (512), 1 (1200) or 2 (2400): > 0 means binary 1 (the lower
    // tone), the magnitude is a log-likelihood ratio. `upper` and `lower` are the magnitudes
    // of the strongest matched filter above and below the carrier over the bit (baseband
    // units times samples), from which the health meter measures the Eb/N0.
    virtual void SoftBit(int rateSlot, float llr, float upper, float lower) = 0;
};

class DemodTap;

class FskSoftDemod {
  public:
    static constexpr int kHistory = 128;  // running sums kept: 3 bits at 512 bit/s, 20 kHz
    static constexpr int kTones = 13;     // per side
    static constexpr double kLowestTone = 2500;
    static constexpr double kToneStep = 250;

    // `sampleRate` of the baseband; `rateMask` bit r runs rate slot r.
    void Configure(double sampleRate, uint8_t rateMask);
    void Process(const std::complex<float>* x, size_t n, SoftBitSink& sink);
    // A display's tap on this channel's signal and bit clocks; null (the default) detaches
    // it. Decoding is the same with and without it.
    void SetTap(DemodTap* tap) { tap_ = tap; }

  private:
    struct RateState {
        bool on = false;
        double nominal = 0;  // samples per bit
        double period = 0;
        double boundary = 0;
        double next = 0;
        float lastSoft = 0;
        float amplitude = 0;
        float noise = 0.5f;
    };
    // The bit decision over [a, b] (in samples): |tone+| - |tone-|.
    float Decision(double a, double b) const;
    // The same, with the two magnitudes.
    float Decision(double a, double b, double& upper, double& lower) const;
    void Boundary(int slot, RateState& r, SoftBitSink& sink);

    double sampleRate_ = 20000;
    std::complex<double> rotator_[kTones];
    std::complex<double> step_[kTones];
    // sumHigh_[k][t]: running sum before sample k of the signal mixed down by tone t.
    std::complex<double> sumHigh_[kHistory][kTones] = {};
    std::complex<double> sumLow_[kHistory][kTones] = {};
    int64_t taken_ = 0;
    RateState rates_[3];
    DemodTap* tap_ = nullptr;
};

}  // namespace varlo
