// The tap's bit times and the readers' copies.
#include "signal_tap.h"

#include <algorithm>
#include <cmath>

namespace varlo {

void SignalTap::Bit(int channel, int slot, double late) {
    // The newest sample has the index written - 1.
    const double t =
        static_cast<double>(channels_[channel].written.load(std::memory_order_relaxed) - 1) - late;
    Bits& b = bits_[channel][slot];
    const int64_t n = b.written.load(std::memory_order_relaxed);
    b.times[n & (kBits - 1)].store(static_cast<int64_t>(std::llround(t * kTimeScale)),
                                   std::memory_order_relaxed);
    b.written.store(n + 1, std::memory_order_release);
}

int64_t SignalTap::CopySamples(int channel, int64_t end, int16_t* out, size_t count) const {
    const Channel& c = channels_[channel];
    end = std::min(end, c.written.load(std::memory_order_acquire));
    int64_t first = std::max<int64_t>(end - static_cast<int64_t>(count), 0);
    first = std::max<int64_t>(first, end - kSamples);
    for (int64_t i = first; i < end; ++i)
        out[i - first] = c.samples[i & (kSamples - 1)].load(std::memory_order_relaxed);
    // Values the writer may have replaced while they were copied: the oldest ones.
    std::atomic_thread_fence(std::memory_order_acquire);
    const int64_t now = c.written.load(std::memory_order_relaxed);
    const int64_t valid = now - kSamples + 1;
    if (valid > first) {
        const int64_t drop = std::min(valid - first, end - first);
        std::copy(out + drop, out + (end - first), out);
        first += drop;
    }
    return first;
}

size_t SignalTap::CopyBitTimes(int channel, int slot, double from, double to, double* out,
                               size_t max) const {
    const Bits& b = bits_[channel][slot];
    const int64_t end = b.written.load(std::memory_order_acquire);
    const int64_t oldest = std::max<int64_t>(end - kBits, 0);
    // Newest first until the window's start, then turned round.
    size_t n = 0;
    int64_t lowest = end;  // the collected entries have the indices [lowest, lowest + n)
    for (int64_t i = end - 1; i >= oldest && n < max; --i) {
        const double t =
            static_cast<double>(b.times[i & (kBits - 1)].load(std::memory_order_relaxed)) /
            kTimeScale;
        if (t < from)
            break;
        if (t < to) {
            out[n++] = t;
            lowest = i;
        }
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    // Entries overwritten while they were read are the oldest: cut them off the end.
    const int64_t now = b.written.load(std::memory_order_relaxed);
    const int64_t valid = now - kBits + 1;
    if (n != 0 && valid > lowest)
        n -= static_cast<size_t>(std::min<int64_t>(valid - lowest, static_cast<int64_t>(n)));
    std::reverse(out, out + n);
    return n;
}

}  // namespace varlo
