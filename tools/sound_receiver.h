// The sound-card path of the command-line decoder: samples into the engine's demodulator in
// fixed slices, so the position of each call in the input is known and does not depend on
// how the input was read.
#pragma once

#include <cstdint>
#include <vector>

#include "engine.h"
#include "sample_receiver.h"

namespace varlo {

class SoundSampleReceiver : public SampleReceiver {
  public:
    static constexpr size_t kSliceFrames = 256;

    // `channels` 1 or 2 (interleaved); sets the engine's channel setting to match.
    SoundSampleReceiver(CEngine& engine, int channels);

    void Feed(const int16_t* samples, size_t count) override;
    void Finish() override;

    // Frames handed to the engine so far (at 11025 Hz).
    uint64_t FramesConsumed() const { return consumed_; }

  private:
    void Run(const int16_t* samples, size_t frames);

    CEngine& engine_;
    int channels_;
    std::vector<int16_t> pending_;  // less than one slice
    uint64_t consumed_ = 0;
};

}  // namespace varlo
