// Plays sound files on an ALSA output (the default device unless told otherwise), at most two
// at once, each on its own worker thread; further sounds wait in a small queue and play in
// turn. Used by the file starter for the verb "play". Play is called on the main thread; the
// destructor stops and joins every playback and drops what still waits.
#pragma once

#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace varlo {

class SoundPlayer {
  public:
    enum Result { kPlaying, kQueued, kNotSound, kNoOutput, kBusy };
    static constexpr int kMaxPlaying = 2;
    static constexpr int kMaxWaiting = 8;

    explicit SoundPlayer(std::string device = "default");
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // kNotSound when libsndfile cannot open the file, kNoOutput when the output device
    // cannot be opened, kQueued when kMaxPlaying sounds are playing and the sound waits its
    // turn, kBusy when the queue of kMaxWaiting is full too (the sound is dropped).
    Result Play(const std::string& path);

    // Sounds that played to their end, and queued sounds that could not be played when
    // their turn came (file or device gone).
    int Finished();
    int FailedInTurn();

  private:
    struct Playback {
        std::thread thread;
        bool done = false;  // guarded by mutex_
    };
    struct Opened;
    Result Open(const std::string& path, Opened& opened) const;
    void Run(Playback* playback, Opened opened);
    void Collect();

    const std::string device_;
    std::mutex mutex_;  // the queue, the done flags, the counters, stop_
    bool stop_ = false;
    std::deque<std::string> waiting_;
    std::list<std::unique_ptr<Playback>> playing_;
    int finished_ = 0;
    int failedInTurn_ = 0;
};

}  // namespace varlo
