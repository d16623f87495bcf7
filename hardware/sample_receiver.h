// A consumer of 11025 Hz receiver audio: the sound-card decoders, or the serial path with a
// data slicer in front of an emulated port. The command-line decoder feeds whichever the
// user chose; everything runs on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varlo {

class SampleReceiver {
  public:
    virtual ~SampleReceiver() = default;
    // `count` 16-bit samples at `sampleRate`; interleaved left/right when `channels` is 2.
    // Calls may carry any number of whole frames.
    virtual void Feed(const int16_t* samples, size_t count) = 0;
    // The input has ended: flush whatever is pending so every call is out.
    virtual void Finish() = 0;
};

}  // namespace varlo
