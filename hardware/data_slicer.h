// A receiver's data slicer in software: discriminator audio in, a two-level data line out,
// switching at the zero crossings of the signal (its slow mean taken off), with a small
// hysteresis against noise. Edge times are interpolated between samples. Used by the serial
// simulation on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varlo {

struct LineEdge {
    double time;    // seconds since the first sample
    uint8_t level;  // line level from this time on
};

class CDataSlicer {
  public:
    explicit CDataSlicer(int sampleRate);

    // Slices `count` mono samples and appends the edges they contain to `edges`.
    void Feed(const int16_t* samples, size_t count, std::vector<LineEdge>& edges);
    // Time of the next sample to come, in seconds.
    double Time() const { return static_cast<double>(index_) / sampleRate_; }
    uint8_t Level() const { return level_; }

  private:
    int sampleRate_;
    uint64_t index_ = 0;
    double mean_ = 0;
    double meanAlpha_;
    double envelope_ = 0;
    double envelopeDecay_;
    double previous_ = 0;
    double lastZeroCrossing_ = 0;
    uint8_t level_ = 0;
};

}  // namespace varlo
