// The reader thread and its hand-over queue: ReadAudio runs on the thread, its blocks wait in
// a bounded queue (the reader waits when it is full, so memory stays bounded) until the
// caller's thread takes them.
#include "audio_reader_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace varlo {
namespace {

constexpr size_t kMaxQueuedBlocks = 16;
// How long a stopped reader gets to finish before it is left behind (a read from a silent
// pipe does not return).
constexpr std::chrono::milliseconds kStopGrace{500};

}  // namespace

struct AudioReaderThread::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<int16_t>> blocks;
    std::atomic<bool> stop{false};
    bool done = false;
    bool ok = false;
    std::string error;
    AudioInputInfo info;
};

AudioReaderThread::AudioReaderThread(const AudioInputOptions& options)
    : shared_(std::make_shared<Shared>()) {
    std::thread([s = shared_, options] {
        AudioInputInfo info;
        std::string error;
        const bool ok = ReadAudio(
            options,
            [&](const int16_t* samples, size_t count) {
                std::unique_lock<std::mutex> lock(s->mutex);
                s->changed.wait(lock,
                                [&] { return s->blocks.size() < kMaxQueuedBlocks || s->stop; });
                if (s->stop)
                    return;
                s->info = info;
                s->blocks.emplace_back(samples, samples + count);
                s->changed.notify_all();
            },
            s->stop, info, error);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->done = true;
        s->ok = ok;
        s->error = std::move(error);
        s->info = info;
        s->changed.notify_all();
    }).detach();
}

AudioReaderThread::~AudioReaderThread() {
    Stop();
}

void AudioReaderThread::Stop() {
    if (stopped_)
        return;
    stopped_ = true;
    stopAsked_ = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stop = true;
    shared_->blocks.clear();
    shared_->changed.notify_all();
}

bool AudioReaderThread::Deliver(const SampleCallback& deliver, std::chrono::milliseconds wait) {
    std::deque<std::vector<int16_t>> taken;
    bool done;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        if (stopped_) {
            // Waits for the reader's end, but not for a read that never returns.
            shared_->changed.wait_until(lock, stopAsked_ + kStopGrace,
                                        [&] { return shared_->done; });
            return false;
        }
        shared_->changed.wait_for(lock, wait,
                                  [&] { return !shared_->blocks.empty() || shared_->done; });
        taken.swap(shared_->blocks);
        done = shared_->done;
        shared_->changed.notify_all();
    }
    for (const std::vector<int16_t>& block : taken)
        deliver(block.data(), block.size());
    return !done;
}

bool AudioReaderThread::Ok() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // A reader left behind after a stop has not failed.
    return shared_->done ? shared_->ok : stopped_;
}

const std::string& AudioReaderThread::Error() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->error;
}

AudioInputInfo AudioReaderThread::Info() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->info;
}

}  // namespace varlo
