// The contract between the capture bookkeeping (CSoundCapture, main thread) and a source of
// 11025 Hz audio: a set of numbered devices and one opened stream that fills 2048-byte buffers.
// BufferedCaptureDevice is the shared part of the threaded backends (ALSA, recorded input):
// its queue is touched by the main thread and the device's own capture thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace varlo {

// Standard-format bits the capture looks at: 11025 Hz, 16 bit, mono / stereo.
inline constexpr uint32_t kFormat11k16Mono = 0x4;
inline constexpr uint32_t kFormat11k16Stereo = 0x8;

struct CaptureFormat {
    int channels = 1;       // 1 or 2, interleaved left/right
    bool eightBit = false;  // unsigned 8-bit samples instead of signed 16-bit little-endian
    int FrameBytes() const { return channels * (eightBit ? 1 : 2); }
};

// A buffer goes back to its owner: `index` is the buffer's number (0..31), `bytesRecorded`
// how much of it holds new samples (0 = given back unfilled by a reset; less than 2048 only in
// the last buffer of a recording). After the last buffer of a stream that ends (a recording),
// one more call with `index` kEndOfStream. Called on the device's capture thread, or on the
// thread calling Reset; must be thread-safe, must not block, and must arrange for
// CSoundCapture::OnCaptureBuffer to run on the main thread. At most 32 buffer calls are ever
// outstanding, one per buffer, since a buffer is queued again only after its call was handled.
using BufferDoneFn = std::function<void(int index, int bytesRecorded)>;
inline constexpr int kEndOfStream = -1;

// One opened capture stream, the counterpart of an open wave-input handle. Main thread only.
class CaptureDevice {
  public:
    virtual ~CaptureDevice() = default;
    // Queues a 2048-byte buffer that stays owned by the caller and untouched by it until the
    // buffer comes back through BufferDoneFn. False = refused (the buffer was not queued).
    virtual bool AddBuffer(int index, uint8_t* data) = 0;
    // Starts filling queued buffers. False = the stream could not be started.
    virtual bool Start() = 0;
    // Stops capture; every buffer still queued comes back through BufferDoneFn with 0 bytes.
    virtual void Reset() = 0;
    // Releases the stream. False = refused while buffers are still queued (Reset first).
    virtual bool Close() = 0;
    // Periods of audio the device had to drop since the last call because no buffer was
    // queued (the main thread fell behind) or the stream overran.
    virtual uint32_t TakeLostBuffers() = 0;
    // True once the stream has stopped for good (device gone, read error): reopening may help.
    virtual bool Failed() const = 0;
};

// The numbered capture devices of the system. Main thread only.
class CaptureSystem {
  public:
    virtual ~CaptureSystem() = default;
    virtual int DeviceCount() = 0;
    // Readable name of device `n`; false = unknown (the name stays empty).
    virtual bool DeviceName(int n, std::string& name) = 0;
    // kFormat11k16Mono / kFormat11k16Stereo bits the device supports; false = not readable.
    virtual bool ReadFormats(int n, uint32_t& formats) = 0;
    // Opens device `n`; null = refused. `done` is the hand-off for every buffer.
    virtual std::unique_ptr<CaptureDevice> Open(int n, const CaptureFormat& format,
                                                BufferDoneFn done) = 0;
};

// Queue, capture thread and reset handling shared by the threaded devices. A subclass
// implements Run() on the capture thread with WaitForBuffer / Complete / Stopping, and Wake()
// to interrupt whatever Run() blocks in.
class BufferedCaptureDevice : public CaptureDevice {
  public:
    static constexpr int kMaxBuffers = 32;
    static constexpr int kBufferBytes = 2048;

    BufferedCaptureDevice(const CaptureFormat& format, BufferDoneFn done);
    ~BufferedCaptureDevice() override;

    bool AddBuffer(int index, uint8_t* data) override;
    bool Start() override;
    void Reset() override;
    bool Close() override;
    uint32_t TakeLostBuffers() override;
    bool Failed() const override;

  protected:
    struct Slot {
        int index;
        uint8_t* data;
    };
    // Subclass hooks, main thread: StartStream before the capture thread starts (false aborts
    // Start), StopStream after it has been joined, ReleaseStream when Close is accepted.
    virtual bool StartStream() { return true; }
    virtual void StopStream() {}
    virtual void ReleaseStream() {}
    // Capture thread: fills buffers until Stopping().
    virtual void Run() = 0;
    // Any thread: interrupts a blocking wait inside Run().
    virtual void Wake() {}

    // A subclass destructor calls this first, so Run() never outlives the subclass.
    void JoinCaptureThread();

    // Capture thread: the oldest queued buffer, waiting until there is one; false = stopping.
    bool WaitForBuffer(Slot& slot);
    // Capture thread: the oldest queued buffer if there is one, without waiting.
    bool PeekBuffer(Slot& slot);
    // Capture thread: hands the oldest queued buffer (the one WaitForBuffer returned) back.
    void Complete(int bytesRecorded);
    // Capture thread: the stream has ended after the buffers handed back so far.
    void EndOfStream() { done_(kEndOfStream, 0); }
    bool Stopping();
    // Blocks until `deadline` or until stopping; false = stopping.
    bool SleepUntil(std::chrono::steady_clock::time_point deadline);
    void AddLost(uint32_t periods);
    void SetFailed();

    const CaptureFormat format_;

  private:
    BufferDoneFn done_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Slot queue_[kMaxBuffers] = {};
    int head_ = 0;   // oldest queued
    int count_ = 0;  // queued, including the one being filled
    bool stopping_ = false;
    bool failed_ = false;
    uint32_t lost_ = 0;
    std::thread thread_;
};

}  // namespace varlo
