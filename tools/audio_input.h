// Reads a recording (any format libsndfile knows, or headerless signed 16-bit mono) from a
// file or stdin and delivers it as 16-bit samples at one output rate, one or two channels
// interleaved. Used by the command-line decoder on its main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace varlo {

struct AudioInputOptions {
    std::string path;  // "-" = stdin
    bool raw = false;  // headerless S16LE mono
    int rawRate = 22050;
    int outputRate = 11025;   // 0 = keep the input's rate
    int channels = 0;         // 1 or 2; 0 = as the input (more than two: the first two)
    size_t readSize = 65536;  // bytes per read of raw input
    // Removes a DC offset as a sound card's AC-coupled input does (a 1 Hz high-pass), so an
    // off-tuned receiver's discriminator output still crosses the slicer's zero.
    bool acCoupling = true;
};

struct AudioInputInfo {
    int inputRate = 0;
    int inputChannels = 0;
    int outputChannels = 0;
    int64_t inputFrames = 0;  // frames read
};

// Called with interleaved samples (whole frames) as they become available.
using SampleCallback = std::function<void(const int16_t* samples, size_t count)>;

// Reads until the end of the input or until `stop` is set. Returns true on success; on
// failure `error` names the problem (samples delivered before it stay delivered).
bool ReadAudio(const AudioInputOptions& options, const SampleCallback& deliver,
               const std::atomic<bool>& stop, AudioInputInfo& info, std::string& error);

}  // namespace varlo
