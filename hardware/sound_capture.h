// Sound card capture bookkeeping: device names, the 32 capture buffers and their flags, opening
// and closing the device as the settings ask, and the handling of every filled buffer.
// Owned by the document (or a command-line tool); every call runs on the main thread. The
// platform sits behind CaptureSystem; filled buffers reach OnCaptureBuffer through the
// BufferDoneFn given at construction, which must hop to the main thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capture_device.h"
#include "engine.h"

namespace varlo {

class CSoundCapture {
  public:
    static constexpr int kBufferCount = 32;
    static constexpr int kBufferBytes = CEngine::kBufferBytes;
    static constexpr int kMaxDevices = 8;
    // "Could not access the soundcard! ..." (one OK button).
    static constexpr int kMessageCannotOpen = 33471;

    // Shows the message with the given string id; may run a nested event loop.
    using MessageFn = std::function<void(int stringId)>;
    using BufferAllocator = std::function<std::unique_ptr<uint8_t[]>()>;

    struct Options {
        // Pause after closing a device before it is opened again.
        std::chrono::milliseconds closeSettle{100};
        // Null = plain allocation; a null result marks that buffer unusable.
        BufferAllocator allocate;
    };

    // `engine` receives the buffers and the capture facts (`capturing`, `eightBitSamples`,
    // `channels`, `usesndcrd`); `system`, the engine and `post`'s target must outlive this.
    CSoundCapture(CEngine& engine, CaptureSystem& system, BufferDoneFn post, MessageFn message);
    CSoundCapture(CEngine& engine, CaptureSystem& system, BufferDoneFn post, MessageFn message,
                  Options options);
    ~CSoundCapture();  // ShutDown()

    CSoundCapture(const CSoundCapture&) = delete;
    CSoundCapture& operator=(const CSoundCapture&) = delete;

    // The first-call part of ApplySettings: allocates the buffers, reads up to 8 device names
    // and returns `cardnum` corrected (0 when devices exist and it is negative or beyond
    // them; unchanged otherwise). Later calls change nothing and return `cardnum` as given.
    int InitialiseOnce(int cardnum);
    bool Initialised() const { return initialised_; }

    // The capture step of ApplySettings: mirrors `usesndcrd` and `channels` into the engine,
    // then OpenCapture(usesndcrd != 0) for device `cardnum`. Shows message 33471 when the
    // device cannot be opened. Result as OpenCapture's.
    bool ApplyCapture(int usesndcrd, int cardnum, int channels);

    // True when capture runs after an open, or when an open capture was closed; false when
    // nothing was done or the open failed. A running device whose `cardnum` and `channels`
    // are unchanged is kept, so no buffer and no sample is lost.
    bool OpenCapture(bool on);
    // Queues every free buffer with the open device.
    void QueueFreeBuffers();
    // One buffer came back (see BufferDoneFn): demodulated, or counted in `overrunCount` when
    // capture is stopped or another buffer is still being demodulated (nested event loop).
    // kEndOfStream completes the calls still held by the decoders.
    void OnCaptureBuffer(int index, int bytesRecorded);
    // Shutdown, in this order: CloseCapture (the device, whatever the settings say), then
    // FreeBuffers; completions arriving later are only counted. ShutDown does both.
    void CloseCapture();
    void FreeBuffers();
    void ShutDown();

    bool IsOpen() const { return captureHandle_ != nullptr; }
    // The open device has stopped for good (unplugged, read error).
    bool Failed() const { return captureHandle_ != nullptr && captureHandle_->Failed(); }
    const uint8_t* Buffer(int index) const { return buffers_[index].get(); }

    // State, named as the fields they are.
    std::array<std::string, kMaxDevices> deviceNames;
    uint8_t bufferInUse[kBufferCount] = {};
    int cardnum = -1;
    int channels = 0;
    int lastCaptureDevice = -1;
    int lastCaptureChannels = 0;
    bool processingBuffer = false;
    uint32_t overrunCount = 0;      // buffers not demodulated ("RX-buffer overruns")
    uint64_t demodulatedCount = 0;  // buffers demodulated

  private:
    void CloseDevice();
    void Demodulate(const uint8_t* buffer, int bytesRecorded);

    CEngine& engine_;
    CaptureSystem& system_;
    BufferDoneFn post_;
    MessageFn message_;
    Options options_;
    bool initialised_ = false;
    bool flushPending_ = false;
    std::unique_ptr<uint8_t[]> buffers_[kBufferCount];
    std::unique_ptr<CaptureDevice> captureHandle_;
};

}  // namespace varlo
