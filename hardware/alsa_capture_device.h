// Capture devices on ALSA: the capture PCMs the configuration offers (up to 8, in a stable
// order with readable names), their 11025 Hz formats, and a stream whose capture thread reads
// 2048-byte periods into the queued buffers. Main thread, except the stream's own thread.
#pragma once

#include <string>
#include <vector>

#include "capture_device.h"

typedef struct _snd_pcm snd_pcm_t;

namespace varlo {

struct CaptureDeviceInfo {
    std::string pcm;          // the name ALSA opens ("default", "plughw:CARD=PCH,DEV=0", ...)
    std::string description;  // readable name for lists and the hardware page
};

// The capture PCMs of ALSA's configuration hints, at most `limit`: "default" first, then the
// other PCMs defined without a card ("pulse", "pipewire", the user's own), then each card
// device through "plughw" (rates and formats converted), then the other per-card names.
// ALSA's order is kept within each group; "null" and playback-only PCMs are left out.
std::vector<CaptureDeviceInfo> ListAlsaCaptureDevices(int limit = 8);

class AlsaCaptureSystem : public CaptureSystem {
  public:
    // The devices of ListAlsaCaptureDevices, read when first asked for.
    AlsaCaptureSystem();
    // A fixed list, e.g. one PCM named on the command line.
    explicit AlsaCaptureSystem(std::vector<CaptureDeviceInfo> devices);

    int DeviceCount() override;
    bool DeviceName(int n, std::string& name) override;
    bool ReadFormats(int n, uint32_t& formats) override;
    std::unique_ptr<CaptureDevice> Open(int n, const CaptureFormat& format,
                                        BufferDoneFn done) override;

    const std::vector<CaptureDeviceInfo>& Devices();
    // Why the last ReadFormats or Open failed, as ALSA put it; empty after a success.
    const std::string& LastError() const { return lastError_; }

  private:
    void Enumerate();
    // Opens device `n` for capture; null with `lastError_` set (naming alsa-lib's
    // `complaints`, gathered by the caller's error scope) on failure.
    snd_pcm_t* OpenPcm(int n, const std::string& complaints);

    bool listed_ = false;
    std::vector<CaptureDeviceInfo> devices_;
    std::string lastError_;
};

}  // namespace varlo
