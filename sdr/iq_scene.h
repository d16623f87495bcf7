// An IQ scene: several pager channels, each sending its own calls one after another (all
// channels at once), as one tuner with a given error would receive them, with white noise.
// Pure; used by varlo-encode, the tests and the benchmarks to make IQ recordings.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "fm_modulator.h"

namespace varlo {

struct IqSceneOptions {
    double sampleRate = 1.024e6;
    double center = 0;
    double deviation = 4500;      // Hz
    double tunerPpm = 0;          // the receiving tuner's error: every carrier moves by -f*ppm
    double offset = 0;            // Hz added to every carrier
    float amplitude = 0.1f;       // per channel, full scale 1
    double noise = 0;             // standard deviation of I and Q noise each
    double gapSeconds = 0.5;      // carrier off before, between and after calls
    double basebandRate = 24000;  // rate the bit stream is shaped at before modulation
    unsigned seed = 1;
};

struct IqSceneCall {
    std::vector<uint8_t> bits;  // on air, first bit first (0/1)
    double bitRate = 1200;
};

class IqScene {
  public:
    IqScene(const IqSceneOptions& options, const std::vector<double>& frequencies,
            const std::vector<std::vector<IqSceneCall>>& calls);

    // Output samples in the whole scene (the longest channel).
    size_t Length() const { return length_; }
    // The next `n` samples (zeros past the end, plus noise).
    void Render(std::complex<float>* out, size_t n);
    // Noise standard deviation per component for an Eb/N0 (dB) of a channel at `bitRate`.
    static double NoiseForEbN0(double ebn0, double bitRate, float amplitude, double sampleRate);

  private:
    IqSceneOptions options_;
    std::vector<std::vector<float>> baseband_;
    std::vector<std::unique_ptr<FmChannelModulator>> modulators_;
    size_t length_ = 0;
    std::mt19937 rng_;
    std::normal_distribution<float> gauss_;
};

}  // namespace varlo
