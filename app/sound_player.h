// Plays sound files on the default ALSA output, each on its own worker thread; used by the
// file starter for the verb "play". Play is called on the main thread; the destructor stops
// and joins every playback.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>

namespace varlo {

class SoundPlayer {
  public:
    enum Result { kPlaying, kNotSound, kNoOutput, kBusy };
    static constexpr int kMaxPlaying = 2;

    SoundPlayer() = default;
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // kNotSound when libsndfile cannot open the file, kNoOutput when the output device
    // cannot be opened, kBusy when kMaxPlaying sounds are still playing.
    Result Play(const std::string& path);

  private:
    struct Playback {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void Collect();

    std::atomic<bool> stop_{false};
    std::list<std::unique_ptr<Playback>> playing_;
};

}  // namespace varlo
