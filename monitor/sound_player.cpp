// libsndfile reads, ALSA plays; the file and device of a sound that can start at once are
// opened before its thread starts, so that Play can say whether the verb "play" worked. A
// worker that ends its sound takes the next waiting one.
#include "sound_player.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <vector>

namespace varlo {
namespace {

// Installed only while a device is being opened, so a failed open prints nothing from ALSA; the
// Result reports the failure instead.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

// Handles of one sound ready to play; the worker receives it by value and closes both.
struct SoundPlayer::Opened {
    SNDFILE* file = nullptr;
    snd_pcm_t* pcm = nullptr;
    int channels = 0;
};

SoundPlayer::SoundPlayer(std::string device) : device_(std::move(device)) {}

SoundPlayer::~SoundPlayer() {
    {
        // stop_ makes each worker leave its read loop before its next block, without draining. The
        // emptied queue gives it nothing further, so each worker returns after the block it is
        // writing.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        waiting_.clear();
    }
    for (auto& p : playing_) {
        if (p->thread.joinable())
            p->thread.join();
    }
}

// Entries whose worker has set done are moved out under the lock and joined after it; those
// workers have returned or are about to.
void SoundPlayer::Collect() {
    std::list<std::unique_ptr<Playback>> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = playing_.begin(); it != playing_.end();) {
            auto next = std::next(it);
            if ((*it)->done)
                ended.splice(ended.end(), playing_, it);
            it = next;
        }
    }
    for (auto& p : ended)
        p->thread.join();
}

// The device is set to the file's channel count and sample rate, as interleaved 16-bit samples
// with 200000 µs latency. On failure both handles are closed; on kPlaying the caller owns both.
SoundPlayer::Result SoundPlayer::Open(const std::string& path, Opened& opened) const {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return kNotSound;
    snd_lib_error_set_handler(QuietAlsa);
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0 ||
        snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                           static_cast<unsigned>(info.channels),
                           static_cast<unsigned>(info.samplerate), 1, 200000) < 0) {
        if (pcm != nullptr)
            snd_pcm_close(pcm);
        snd_lib_error_set_handler(nullptr);
        sf_close(file);
        return kNoOutput;
    }
    snd_lib_error_set_handler(nullptr);
    opened = Opened{file, pcm, info.channels};
    return kPlaying;
}

SoundPlayer::Result SoundPlayer::Play(const std::string& path) {
    // Ended workers are joined first, so they neither count as running nor linger in playing_.
    Collect();
    {
        // Checked before the queue decision, so a file libsndfile cannot read gets kNotSound and
        // is never queued; Open opens the file again.
        SF_INFO info{};
        SNDFILE* probe = sf_open(path.c_str(), SFM_READ, &info);
        if (probe == nullptr)
            return kNotSound;
        sf_close(probe);
    }
    {
        // Only this thread starts playbacks, so the count cannot grow behind its back.
        std::lock_guard<std::mutex> lock(mutex_);
        int running = 0;
        for (const auto& p : playing_)
            running += p->done ? 0 : 1;
        // With 2 playing and room for 8 waiting, a third sound is queued, and a sound that arrives
        // while eight wait gets kBusy.
        if (running >= kMaxPlaying) {
            if (waiting_.size() >= static_cast<size_t>(kMaxWaiting))
                return kBusy;
            waiting_.push_back(path);
            return kQueued;
        }
    }
    Opened opened;
    const Result r = Open(path, opened);
    if (r != kPlaying)
        return r;
    auto playback = std::make_unique<Playback>();
    Playback* p = playback.get();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        playing_.push_back(std::move(playback));
    }
    // The Playback is listed before its thread starts. The pointer stays valid because only
    // Collect removes entries, and only those marked done.
    p->thread = std::thread([this, p, opened] { Run(p, opened); });
    return kPlaying;
}

void SoundPlayer::Run(Playback* playback, Opened opened) {
    for (;;) {
        if (opened.file != nullptr) {
            // Holds 1024 frames, e.g. 2048 shorts for a stereo file, matching the 16-bit format
            // the device was set to.
            std::vector<short> frames(1024 * static_cast<size_t>(opened.channels));
            bool complete = true;
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (stop_) {
                        complete = false;
                        break;
                    }
                }
                const sf_count_t n = sf_readf_short(opened.file, frames.data(), 1024);
                if (n <= 0)
                    break;
                snd_pcm_sframes_t w = snd_pcm_writei(opened.pcm, frames.data(), n);
                if (w < 0)
                    w = snd_pcm_recover(opened.pcm, static_cast<int>(w), 1);
                if (w < 0) {
                    complete = false;
                    break;
                }
            }
            // Only a sound read to its end is drained and counted in finished_.
            if (complete)
                snd_pcm_drain(opened.pcm);
            snd_pcm_close(opened.pcm);
            sf_close(opened.file);
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ += complete ? 1 : 0;
        }
        // The next waiting sound, if any: this worker plays it.
        std::string next;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_ || waiting_.empty()) {
                playback->done = true;
                return;
            }
            next = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // A failed Open leaves file null, so the next pass of the loop plays nothing and moves on
        // to the following waiting sound.
        opened = Opened{};
        if (Open(next, opened) != kPlaying) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++failedInTurn_;
        }
    }
}

int SoundPlayer::Finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

int SoundPlayer::FailedInTurn() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failedInTurn_;
}

}  // namespace varlo
