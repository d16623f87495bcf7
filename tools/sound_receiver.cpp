// Slicing of the input for the engine.
#include "sound_receiver.h"

namespace varlo {

SoundSampleReceiver::SoundSampleReceiver(CEngine& engine, int channels)
    : engine_(engine), channels_(channels) {
    // The engine's channel setting is 1 for interleaved stereo and 0 for anything else.
    engine_.channels = channels == 2 ? 1 : 0;
    pending_.reserve(kSliceFrames * channels_);
}

// `frames` counts frames, while the engine takes samples, so stereo hands over twice as many.
void SoundSampleReceiver::Run(const int16_t* samples, size_t frames) {
    consumed_ += frames;  // calls found in this slice are stamped with its end
    engine_.DemodulateSamples(samples, frames * channels_);
}

// `count` counts samples. Stereo slices hold 512: with 300 pending and 1000 given, 212 complete
// the pending slice, one slice runs straight from the input, and 276 are kept.
void SoundSampleReceiver::Feed(const int16_t* samples, size_t count) {
    const size_t slice = kSliceFrames * channels_;
    size_t i = 0;
    if (!pending_.empty()) {
        while (i < count && pending_.size() < slice)
            pending_.push_back(samples[i++]);
        if (pending_.size() < slice)
            return;
        Run(pending_.data(), kSliceFrames);
        pending_.clear();
    }
    while (count - i >= slice) {
        Run(samples + i, kSliceFrames);
        i += slice;
    }
    pending_.insert(pending_.end(), samples + i, samples + count);
}

void SoundSampleReceiver::Finish() {
    if (!pending_.empty()) {
        // The short last slice runs with its frame count found by integer division of the pending
        // samples by the channels.
        Run(pending_.data(), pending_.size() / channels_);
        pending_.clear();
    }
    engine_.Flush();
}

}  // namespace varlo
