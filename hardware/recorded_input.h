// A recording standing in for the sound card: one capture device that plays a sound file
// (WAV, FLAC, anything libsndfile reads, at any rate) as 11025 Hz capture buffers through the
// same OnCaptureBuffer path, and marks its end so the last call is completed. Main thread;
// the device delivers on its own thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "capture_device.h"

namespace varlo {

struct RecordedInputOptions {
    // True: buffers fall due in real time, and a period that finds no free buffer is lost and
    // counted, as with a sound card. False: each buffer is filled as soon as one is free.
    bool paced = true;
    // Playback speed for paced delivery (1 = real time).
    double speed = 1.0;
};

class RecordedInput : public CaptureSystem {
  public:
    explicit RecordedInput(std::string path, RecordedInputOptions options = {});

    int DeviceCount() override { return 1; }
    // The file's name without its folder.
    bool DeviceName(int n, std::string& name) override;
    // Both 16-bit formats when the file can be read; false when it cannot.
    bool ReadFormats(int n, uint32_t& formats) override;
    std::unique_ptr<CaptureDevice> Open(int n, const CaptureFormat& format,
                                        BufferDoneFn done) override;

    // Progress of the device opened last, shared with its capture thread.
    struct Progress {
        std::atomic<bool> finished{false};  // the end has been marked after the last buffer
        std::atomic<long> periods{0};       // buffers' worth of audio produced so far
    };
    // True once the device opened last has handed over its last buffer and the end marker.
    bool Finished() const { return progress_ && progress_->finished.load(); }
    // Buffers' worth produced by the device opened last: handed over plus lost.
    long PeriodsProduced() const { return progress_ ? progress_->periods.load() : 0; }
    const std::string& LastError() const { return lastError_; }

  private:
    std::string path_;
    RecordedInputOptions options_;
    std::shared_ptr<Progress> progress_;
    std::string lastError_;
};

}  // namespace varlo
