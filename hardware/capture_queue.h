// The main-thread end of the buffer hand-off for programs without a GUI event loop (the
// command-line decoder, tests, benchmarks): capture threads post finished buffers, the main
// thread pumps them into CSoundCapture::OnCaptureBuffer. The program posts to Qt instead.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "capture_device.h"

namespace varlo {

class CaptureCompletionQueue {
  public:
    // One entry per buffer and a few end-of-stream markers suffice: a buffer is queued again
    // only after its completion was handled, so no more than 32 are ever outstanding.
    static constexpr int kCapacity = 40;
    using Handler = std::function<void(int index, int bytesRecorded)>;

    // The BufferDoneFn to give to CSoundCapture. Thread-safe, never blocks. The queue must
    // outlive every device opened with it.
    BufferDoneFn Poster();
    void Post(int index, int bytesRecorded);

    // Runs `handle` for the completions waiting when the first arrived (waiting up to
    // `timeout` for it), in order. Returns how many were handled. The handler may pump again
    // (a nested loop).
    int Pump(const Handler& handle, std::chrono::milliseconds timeout);

    int Pending() const;
    // Completions refused because the queue was full; nonzero means a bookkeeping fault.
    uint32_t Refused() const;

  private:
    struct Entry {
        int index;
        int bytes;
    };
    bool Pop(Entry& entry);

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    Entry ring_[kCapacity] = {};
    int head_ = 0;
    int count_ = 0;
    uint32_t refused_ = 0;
};

}  // namespace varlo
