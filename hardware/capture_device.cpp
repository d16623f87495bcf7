// Queue and capture-thread handling shared by the threaded capture devices. The main thread
// queues buffers, starts, resets and closes; the capture thread takes buffers in order and
// hands them back filled. The queue never holds more than the 32 buffers that exist.
#include "capture_device.h"

namespace varlo {

BufferedCaptureDevice::BufferedCaptureDevice(const CaptureFormat& format, BufferDoneFn done)
    : format_(format), done_(std::move(done)) {}

BufferedCaptureDevice::~BufferedCaptureDevice() = default;

bool BufferedCaptureDevice::AddBuffer(int index, uint8_t* data) {
    if (data == nullptr)
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == kMaxBuffers)
            return false;
        // queue_ is a ring: the new slot lies count_ past head_, wrapping, so head_ 30 with count_
        // 3 writes slot 1.
        queue_[(head_ + count_) % kMaxBuffers] = Slot{index, data};
        ++count_;
    }
    // Notified after the lock is released; this wakes a capture thread waiting in WaitForBuffer.
    changed_.notify_all();
    return true;
}

bool BufferedCaptureDevice::Start() {
    // Already running: StartStream is not called a second time.
    if (thread_.joinable())
        return true;
    if (!StartStream())
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleared before the thread starts, or a stopping_ left by an earlier join would end Run
        // at its first wait.
        stopping_ = false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void BufferedCaptureDevice::JoinCaptureThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Run may block outside the condition variable, where notify_all does not reach, so the
    // subclass interrupts it too.
    Wake();
    if (thread_.joinable())
        thread_.join();
}

void BufferedCaptureDevice::Reset() {
    const bool wasRunning = thread_.joinable();
    JoinCaptureThread();
    // The stream stops only after the join, so the capture thread is no longer using it.
    if (wasRunning)
        StopStream();
    Slot given[kMaxBuffers];
    int n = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied under the lock and handed back after it, since done_ calling AddBuffer would
        // otherwise block on mutex_.
        for (; n < count_; ++n)
            given[n] = queue_[(head_ + n) % kMaxBuffers];
        head_ = 0;
        count_ = 0;
        stopping_ = false;
    }
    for (int i = 0; i < n; ++i)
        done_(given[i].index, 0);
}

bool BufferedCaptureDevice::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Buffers still queued: refused, and the caller must Reset first.
        if (count_ != 0)
            return false;
    }
    JoinCaptureThread();
    ReleaseStream();
    return true;
}

uint32_t BufferedCaptureDevice::TakeLostBuffers() {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t lost = lost_;
    // Reading clears the count, so each lost period is reported once.
    lost_ = 0;
    return lost;
}

bool BufferedCaptureDevice::Failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

bool BufferedCaptureDevice::WaitForBuffer(Slot& slot) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stopping_ || count_ > 0; });
    if (stopping_)
        return false;
    // The slot stays queued while it is filled; only Complete removes it, so a Reset meanwhile
    // still returns it with 0 bytes.
    slot = queue_[head_];
    return true;
}

bool BufferedCaptureDevice::PeekBuffer(Slot& slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0)
        return false;
    slot = queue_[head_];
    return true;
}

void BufferedCaptureDevice::Complete(int bytesRecorded) {
    Slot slot;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == 0)
            return;
        slot = queue_[head_];
        head_ = (head_ + 1) % kMaxBuffers;
        --count_;
    }
    // done_ runs outside the lock, as in Reset.
    done_(slot.index, bytesRecorded);
}

bool BufferedCaptureDevice::Stopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

bool BufferedCaptureDevice::SleepUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns early when JoinCaptureThread sets stopping_ and notifies.
    changed_.wait_until(lock, deadline, [this] { return stopping_; });
    return !stopping_;
}

void BufferedCaptureDevice::AddLost(uint32_t periods) {
    std::lock_guard<std::mutex> lock(mutex_);
    lost_ += periods;
}

void BufferedCaptureDevice::SetFailed() {
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
}

}  // namespace varlo
