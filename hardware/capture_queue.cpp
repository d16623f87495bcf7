// Bounded completion queue between capture threads and the thread that pumps it.
#include "capture_queue.h"

namespace varlo {

BufferDoneFn CaptureCompletionQueue::Poster() {
    return [this](int index, int bytes) { Post(index, bytes); };
}

void CaptureCompletionQueue::Post(int index, int bytesRecorded) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == kCapacity) {
            ++refused_;
            return;
        }
        ring_[(head_ + count_) % kCapacity] = Entry{index, bytesRecorded};
        ++count_;
    }
    posted_.notify_one();
}

bool CaptureCompletionQueue::Pop(Entry& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0)
        return false;
    entry = ring_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return true;
}

int CaptureCompletionQueue::Pump(const Handler& handle, std::chrono::milliseconds timeout) {
    int waiting;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        posted_.wait_for(lock, timeout, [this] { return count_ > 0; });
        waiting = count_;
    }
    // Only what was waiting: a device that refills at once would otherwise keep this call
    // going for ever. The lock is not held while handling, so a nested Pump works.
    int handled = 0;
    Entry entry;
    while (handled < waiting && Pop(entry)) {
        handle(entry.index, entry.bytes);
        ++handled;
    }
    return handled;
}

int CaptureCompletionQueue::Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

uint32_t CaptureCompletionQueue::Refused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refused_;
}

}  // namespace varlo
