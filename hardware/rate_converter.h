// Sample-rate conversion of interleaved float audio to the decoders' rate with libsoxr, and
// the float-to-16-bit step, shared by the recorded-input device and the command-line reader.
// One converter per stream; not thread-safe.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct soxr;

namespace varlo {

class RateConverter {
  public:
    // Equal rates pass the frames through unchanged.
    RateConverter(double inRate, double outRate, int channels);
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    // Empty when the converter works; libsoxr's complaint otherwise.
    const std::string& Error() const { return error_; }

    // Converts `frames` interleaved frames; `out` receives what is ready (replaced).
    void Process(const float* in, size_t frames, std::vector<float>& out);
    // At the end of the input: `out` receives the next part of the delayed tail (replaced);
    // empty once everything is out.
    void Drain(std::vector<float>& out);

  private:
    soxr* soxr_ = nullptr;
    double ratio_ = 1.0;
    int channels_;
    std::string error_;
};

// -1..1 to 16 bits, rounded and clipped.
inline int16_t ToPcm16Sample(float x) {
    const float v = std::nearbyint(x * 32768.0f);
    return static_cast<int16_t>(v > 32767.0f ? 32767.0f : (v < -32768.0f ? -32768.0f : v));
}

}  // namespace varlo
