// Sound card capture bookkeeping on the main thread: first-call device enumeration with the
// `cardnum` correction, OpenCapture (keep, reopen or close), the buffer queue and the handling
// of each filled buffer with its re-entry guard and overrun count.
#include "sound_capture.h"

#include <thread>

namespace varlo {

namespace {

// A refused close is repeated this often; after a reset it is accepted at once.
constexpr int kCloseAttempts = 10;

}  // namespace

CSoundCapture::CSoundCapture(CEngine& engine, CaptureSystem& system, BufferDoneFn post,
                             MessageFn message)
    : CSoundCapture(engine, system, std::move(post), std::move(message), Options{}) {}

CSoundCapture::CSoundCapture(CEngine& engine, CaptureSystem& system, BufferDoneFn post,
                             MessageFn message, Options options)
    : engine_(engine),
      system_(system),
      post_(std::move(post)),
      message_(std::move(message)),
      options_(std::move(options)) {}

CSoundCapture::~CSoundCapture() {
    ShutDown();
}

int CSoundCapture::InitialiseOnce(int requestedCard) {
    if (initialised_)
        return requestedCard;
    initialised_ = true;

    for (int i = 0; i < kBufferCount; ++i) {
        buffers_[i] = options_.allocate
                          ? options_.allocate()
                          : std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[kBufferBytes]);
        // A buffer that could not be allocated counts as permanently queued.
        bufferInUse[i] = buffers_[i] ? 0 : 1;
    }

    int visited = 0;
    if (system_.DeviceCount() > 0) {
        // The count is asked again on every pass: devices may come and go meanwhile.
        for (int n = 0; n < kMaxDevices && n < system_.DeviceCount(); ++n) {
            std::string name;
            if (system_.DeviceName(n, name))
                deviceNames[n] = name;
            visited = n + 1;
        }
    }
    // Any negative number means "none chosen", not only -1.
    if (visited > 0 && (requestedCard < 0 || requestedCard >= visited))
        requestedCard = 0;
    cardnum = requestedCard;
    return requestedCard;
}

bool CSoundCapture::ApplyCapture(int usesndcrd, int card, int channelSetting) {
    engine_.usesndcrd = usesndcrd;
    engine_.channels = channelSetting;
    cardnum = card;
    channels = channelSetting;
    return OpenCapture(usesndcrd != 0);
}

bool CSoundCapture::OpenCapture(bool on) {
    engine_.capturing = false;
    if (cardnum < 0) {
        // No device chosen any more: a device still open would only count overruns.
        if (captureHandle_)
            CloseDevice();
        return false;
    }

    if (!on) {
        if (!captureHandle_)
            return false;
        CloseDevice();
        return true;
    }

    if (captureHandle_) {
        // Same device and layout: capture continues without a gap. A device that has failed
        // (unplugged, read error) is reopened instead.
        if (cardnum == lastCaptureDevice && channels == lastCaptureChannels &&
            !captureHandle_->Failed()) {
            engine_.capturing = true;
            return true;
        }
        CloseDevice();
    }
    lastCaptureDevice = cardnum;
    lastCaptureChannels = channels;

    uint32_t formats = 0;
    if (system_.ReadFormats(cardnum, formats)) {
        const uint32_t both = kFormat11k16Mono | kFormat11k16Stereo;
        engine_.eightBitSamples = (formats & both) == both ? 0 : 1;
    }

    CaptureFormat format;
    format.channels = channels == 1 ? 2 : 1;
    format.eightBit = engine_.eightBitSamples != 0;
    captureHandle_ = system_.Open(cardnum, format, post_);
    if (captureHandle_) {
        QueueFreeBuffers();
        if (!captureHandle_->Start())
            CloseDevice();
    }
    if (!captureHandle_) {
        // The message box may run a nested loop that delivers completions: the state is
        // final before it is shown.
        if (message_)
            message_(kMessageCannotOpen);
        return false;
    }
    engine_.capturing = true;
    return true;
}

void CSoundCapture::QueueFreeBuffers() {
    if (!captureHandle_)
        return;
    for (int i = 0; i < kBufferCount; ++i) {
        if (bufferInUse[i] == 0 && buffers_[i] && captureHandle_->AddBuffer(i, buffers_[i].get())) {
            bufferInUse[i] = 1;
        }
    }
}

void CSoundCapture::OnCaptureBuffer(int index, int bytesRecorded) {
    if (index == kEndOfStream) {
        // A recording has ended: what its last call left in the decoders is complete now.
        if (processingBuffer) {
            flushPending_ = true;
        } else if (engine_.capturing) {
            engine_.Flush();
        }
        return;
    }
    if (index < 0 || index >= kBufferCount)
        return;
    if (captureHandle_)
        overrunCount += captureHandle_->TakeLostBuffers();

    if (bytesRecorded <= 0) {
        // Given back unfilled by a reset: no samples, nothing lost. Rejoins the running
        // device at once, as a demodulated buffer would.
        bufferInUse[index] = 0;
        if (engine_.capturing && !processingBuffer)
            QueueFreeBuffers();
        return;
    }
    if (engine_.capturing && !processingBuffer && buffers_[index]) {
        processingBuffer = true;
        Demodulate(buffers_[index].get(), bytesRecorded);
        ++demodulatedCount;
        bufferInUse[index] = 0;
        QueueFreeBuffers();
        processingBuffer = false;
        if (flushPending_) {
            flushPending_ = false;
            engine_.Flush();
        }
        return;
    }
    // Capture stopped, or a nested loop delivered this during another buffer's
    // demodulation: dropped; the next QueueFreeBuffers queues it again.
    bufferInUse[index] = 0;
    ++overrunCount;
}

void CSoundCapture::Demodulate(const uint8_t* buffer, int bytesRecorded) {
    if (bytesRecorded >= kBufferBytes || engine_.eightBitSamples) {
        engine_.DemodulateBuffer(buffer);
        return;
    }
    // The short last buffer of a recording: only its samples, so no padding reaches the
    // decoders as a run of constant bits (which reads as valid all-0 or all-1 codewords).
    int16_t samples[kBufferBytes / 2];
    const int frameBytes = engine_.channels == 1 ? 4 : 2;
    const int count = bytesRecorded / frameBytes * frameBytes / 2;
    for (int i = 0; i < count; ++i) {
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>(buffer[2 * i]) |
                                          static_cast<uint16_t>(buffer[2 * i + 1]) << 8);
    }
    engine_.DemodulateSamples(samples, static_cast<size_t>(count));
}

void CSoundCapture::CloseCapture() {
    engine_.capturing = false;
    if (captureHandle_)
        CloseDevice();
}

void CSoundCapture::FreeBuffers() {
    for (auto& buffer : buffers_)
        buffer.reset();
}

void CSoundCapture::ShutDown() {
    CloseCapture();
    FreeBuffers();
}

void CSoundCapture::CloseDevice() {
    captureHandle_->Reset();
    for (int attempt = 0; attempt < kCloseAttempts && !captureHandle_->Close(); ++attempt) {
    }
    overrunCount += captureHandle_->TakeLostBuffers();
    captureHandle_.reset();
    if (options_.closeSettle.count() > 0)
        std::this_thread::sleep_for(options_.closeSettle);
}

}  // namespace varlo
