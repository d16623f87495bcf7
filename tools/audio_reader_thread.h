// Reads a recording on a thread of its own and hands its samples to the caller's thread in
// blocks, so that the caller's event loop (timers, the remote server, signals) keeps running
// while a pipe waits for data. Created and drained by varlo-decode on its main thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "audio_input.h"

namespace varlo {

class AudioReaderThread {
  public:
    // Starts reading at once.
    explicit AudioReaderThread(const AudioInputOptions& options);
    // Asks the reader to stop. A reader still blocked in a read is left to end with the
    // process; it touches nothing but its own state.
    ~AudioReaderThread();
    AudioReaderThread(const AudioReaderThread&) = delete;
    AudioReaderThread& operator=(const AudioReaderThread&) = delete;

    // Waits up to `wait` for samples and passes every block read so far to `deliver` (whole
    // frames of `Info().outputChannels` channels). False once the input has ended (or, after
    // Stop, once the reader has ended or stopped answering) and every block was delivered.
    bool Deliver(const SampleCallback& deliver, std::chrono::milliseconds wait);

    // Asks the reader to stop; blocks not yet delivered are dropped.
    void Stop();

    // After Deliver returned false: whether the input was read without error (a stop is no
    // error), the error's text, and what the reader learnt about the input.
    bool Ok() const;
    const std::string& Error() const;
    AudioInputInfo Info() const;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::chrono::steady_clock::time_point stopAsked_{};
    bool stopped_ = false;
};

}  // namespace varlo
