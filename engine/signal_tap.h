// A tap on the sound decoders for a signal display: the newest input samples of each channel
// and the times at which each (channel, rate) decoder took the middle of a bit, i.e. where
// its recovered bit clock stood. The engine writes it on its thread while a tap is attached
// (CEngine::SetSignalTap); a reader on any thread copies out what it needs. Single writer,
// no locks: the reader checks afterwards which of the copied values were overwritten
// meanwhile. Fixed rings, nothing allocated.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "decoder_health.h"

namespace varlo {

class SignalTap {
  public:
    static constexpr int kSamples = 8192;   // per channel: 0.74 s at 11025 Hz
    static constexpr int kBits = 1024;      // bit times per (channel, rate slot)
    static constexpr int kTimeScale = 256;  // bit times are kept in 1/256 sample

    // --- Writer (the engine's thread) ------------------------------------------------
    // The next input sample of `channel`.
    void Sample(int channel, int32_t x) {
        Channel& c = channels_[channel];
        const int64_t n = c.written.load(std::memory_order_relaxed);
        c.samples[n & (kSamples - 1)].store(static_cast<int16_t>(x), std::memory_order_relaxed);
        c.written.store(n + 1, std::memory_order_release);
    }
    // The decoder of (`channel`, `slot`) took a bit whose middle lies `late` samples before
    // the newest sample of the channel.
    void Bit(int channel, int slot, double late);

    // --- Reader (any thread) ---------------------------------------------------------
    // Samples written to `channel` so far; the newest has the index Written() - 1.
    int64_t Written(int channel) const {
        return channels_[channel].written.load(std::memory_order_acquire);
    }
    // Copies up to `count` samples ending before the index `end` (at most Written()) into
    // `out`; returns the index of the first sample copied (the copy ends at `end`), or `end`
    // when nothing could be copied. Samples already overwritten are left out at the front.
    int64_t CopySamples(int channel, int64_t end, int16_t* out, size_t count) const;
    // Copies the bit times of (`channel`, `slot`) that lie in [`from`, `to`) samples, newest
    // last, at most `max` of them (the newest), in samples; returns how many.
    size_t CopyBitTimes(int channel, int slot, double from, double to, double* out,
                        size_t max) const;

  private:
    struct Channel {
        std::atomic<int64_t> written{0};
        std::atomic<int16_t> samples[kSamples] = {};
    };
    struct Bits {
        std::atomic<int64_t> written{0};
        std::atomic<int64_t> times[kBits] = {};  // in 1/kTimeScale sample
    };
    Channel channels_[kHealthChannels];
    Bits bits_[kHealthChannels][kHealthRates];
};

}  // namespace varlo
