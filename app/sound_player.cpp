// libsndfile reads, ALSA plays; the file and device are opened before the thread starts, so
// that Play can say whether the verb "play" worked.
#include "sound_player.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <vector>

namespace varlo {
namespace {

// Does nothing. It is installed only while the output is opened, so ALSA prints no errors of its
// own there.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

SoundPlayer::~SoundPlayer() {
    // Each worker checks stop_ between 1024-frame chunks and skips the drain, so the joins return
    // quickly.
    stop_ = true;
    for (auto& p : playing_) {
        if (p->thread.joinable())
            p->thread.join();
    }
}

// Joins and removes finished playbacks, so only running sounds count against kMaxPlaying.
void SoundPlayer::Collect() {
    for (auto it = playing_.begin(); it != playing_.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = playing_.erase(it);
        } else {
            ++it;
        }
    }
}

SoundPlayer::Result SoundPlayer::Play(const std::string& path) {
    Collect();
    SF_INFO info{};
    // The file is opened before the busy check, so a file that is not a sound gives kNotSound even
    // when both slots are taken.
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return kNotSound;
    if (playing_.size() >= static_cast<size_t>(kMaxPlaying)) {
        sf_close(file);
        return kBusy;
    }
    snd_lib_error_set_handler(QuietAlsa);
    snd_pcm_t* pcm = nullptr;
    // The output takes the file's channel count and rate as 16-bit interleaved samples, with ALSA
    // resampling allowed and 200 ms latency.
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0 ||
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

    auto playback = std::make_unique<Playback>();
    Playback* p = playback.get();
    const int channels = info.channels;
    // The thread owns `file` and `pcm` and closes both itself. One write error is recovered, and a
    // second ends playback. `done` is set last, so Collect joins only after everything is closed.
    p->thread = std::thread([this, p, file, pcm, channels] {
        std::vector<short> frames(1024 * static_cast<size_t>(channels));
        sf_count_t n;
        while (!stop_ && (n = sf_readf_short(file, frames.data(), 1024)) > 0) {
            snd_pcm_sframes_t w = snd_pcm_writei(pcm, frames.data(), n);
            if (w < 0)
                w = snd_pcm_recover(pcm, static_cast<int>(w), 1);
            if (w < 0)
                break;
        }
        if (!stop_)
            snd_pcm_drain(pcm);
        snd_pcm_close(pcm);
        sf_close(file);
        p->done = true;
    });
    playing_.push_back(std::move(playback));
    return kPlaying;
}

}  // namespace varlo
