// ALSA capture: device listing from the configuration hints, the 11025 Hz format probe, and
// the stream whose capture thread reads whole 2048-byte periods into the queued buffers.
// alsa-lib complains on stderr about every missing card during listing and opening; those
// complaints are caught and kept as the reason of a failure instead.
#include "alsa_capture_device.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace varlo {

namespace {

constexpr unsigned kRate = 11025;
// ALSA's own ring, in periods: slack for the capture thread, not the main thread's queue.
constexpr snd_pcm_uframes_t kRingPeriods = 8;

thread_local std::string* t_alsaErrors = nullptr;

void AlsaErrorHandler(const char* file, int line, const char* function, int err, const char* fmt,
                      ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (t_alsaErrors != nullptr) {
        *t_alsaErrors = text;
        if (err != 0)
            *t_alsaErrors += std::string(": ") + snd_strerror(err);
        return;
    }
    // Outside a guarded call: what alsa-lib would have printed itself.
    std::fprintf(stderr, "ALSA lib %s:%i:(%s) %s%s%s\n", file, line, function, text,
                 err ? ": " : "", err ? snd_strerror(err) : "");
}

// Collects alsa-lib's complaints on this thread while it lives. The handler is installed once
// for the process, so no other thread ever sees it change.
class AlsaErrorScope {
  public:
    explicit AlsaErrorScope(std::string& sink) : previous_(t_alsaErrors) {
        static std::once_flag installed;
        std::call_once(installed, [] { snd_lib_error_set_handler(AlsaErrorHandler); });
        sink.clear();
        t_alsaErrors = &sink;
    }
    ~AlsaErrorScope() { t_alsaErrors = previous_; }
    AlsaErrorScope(const AlsaErrorScope&) = delete;
    AlsaErrorScope& operator=(const AlsaErrorScope&) = delete;

  private:
    std::string* previous_;
};

std::string HintText(void* hint, const char* id) {
    char* value = snd_device_name_get_hint(hint, id);
    std::string text = value ? value : "";
    std::free(value);
    return text;
}

int Rank(const std::string& name) {
    if (name == "default")
        return 0;
    if (name.find(':') == std::string::npos)
        return 1;
    if (name.rfind("plughw:", 0) == 0)
        return 2;
    return 3;
}

// Allows `format`, `channels` and exactly 11025 Hz on a copy of `base`.
bool Supports(snd_pcm_t* pcm, const snd_pcm_hw_params_t* base, snd_pcm_format_t format,
              unsigned channels) {
    snd_pcm_hw_params_t* params;
    snd_pcm_hw_params_alloca(&params);
    snd_pcm_hw_params_copy(params, base);
    return snd_pcm_hw_params_set_format(pcm, params, format) == 0 &&
           snd_pcm_hw_params_set_channels(pcm, params, channels) == 0 &&
           snd_pcm_hw_params_set_rate(pcm, params, kRate, 0) == 0;
}

std::string Describe(const char* what, int err, const std::string& alsaSaid) {
    std::string text = std::string(what) + ": " + snd_strerror(err);
    if (!alsaSaid.empty())
        text += " (" + alsaSaid + ")";
    return text;
}

// One open capture PCM. All ALSA calls on it come from the main thread while the capture
// thread is not running, or from the capture thread alone.
class AlsaCaptureDevice : public BufferedCaptureDevice {
  public:
    AlsaCaptureDevice(snd_pcm_t* pcm, snd_pcm_uframes_t ringFrames, const CaptureFormat& format,
                      BufferDoneFn done)
        : BufferedCaptureDevice(format, std::move(done)),
          pcm_(pcm),
          ringFrames_(ringFrames),
          wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

    ~AlsaCaptureDevice() override {
        JoinCaptureThread();
        ReleaseStream();
        if (wake_ >= 0)
            close(wake_);
    }

    bool Valid() const { return wake_ >= 0; }

  protected:
    bool StartStream() override {
        AlsaErrorScope scope(mainComplaints_);
        uint64_t drained;
        while (read(wake_, &drained, sizeof drained) > 0) {
        }
        if (snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED && snd_pcm_prepare(pcm_) < 0) {
            return false;
        }
        return snd_pcm_start(pcm_) == 0;
    }

    void StopStream() override {
        AlsaErrorScope scope(mainComplaints_);
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
    }

    void ReleaseStream() override {
        if (pcm_ != nullptr)
            snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }

    void Wake() override {
        const uint64_t one = 1;
        if (write(wake_, &one, sizeof one) < 0) {
            // Already signalled (counter full) is as good as woken.
        }
    }

    void Run() override {
        // alsa-lib's complaints on this thread (a file-backed PCM at its end says "invalid
        // frames 0" on every read) are kept, not printed; the results tell what happened.
        AlsaErrorScope scope(complaints_);
        const int frameBytes = format_.FrameBytes();
        const snd_pcm_uframes_t frames = kBufferBytes / frameBytes;
        const int silence = format_.eightBit ? 0x80 : 0;
        Slot slot;
        while (WaitForBuffer(slot)) {
            std::memset(slot.data, silence, kBufferBytes);
            snd_pcm_uframes_t got = 0;
            while (got < frames) {
                const snd_pcm_sframes_t r =
                    snd_pcm_readi(pcm_, slot.data + got * frameBytes, frames - got);
                if (r > 0) {
                    got += static_cast<snd_pcm_uframes_t>(r);
                } else if (r == -EAGAIN || r == 0) {
                    if (!WaitReadable(r == 0, frames))
                        return;
                } else if (r == -EPIPE || r == -ESTRPIPE) {
                    // Overrun: what was read into this buffer is no longer continuous.
                    AddLost(LostPeriods(frames));
                    if (snd_pcm_recover(pcm_, static_cast<int>(r), 1) < 0 ||
                        snd_pcm_start(pcm_) < 0) {
                        SetFailed();
                        return;
                    }
                    std::memset(slot.data, silence, kBufferBytes);
                    got = 0;
                } else {
                    SetFailed();  // device gone or broken: reopening is the only cure
                    return;
                }
            }
            Complete(kBufferBytes);
        }
    }

  private:
    // Waits for the PCM or a wake-up; false = stopping. `idle` is a read that returned no
    // frames although ALSA reported data: wait a period instead of spinning.
    bool WaitReadable(bool idle, snd_pcm_uframes_t frames) {
        if (idle) {
            const auto period = std::chrono::microseconds(frames * 1000000 / kRate);
            return SleepUntil(std::chrono::steady_clock::now() + period);
        }
        const int count = snd_pcm_poll_descriptors_count(pcm_);
        if (count <= 0 || count > 8)
            return !Stopping();
        pollfd fds[9];
        snd_pcm_poll_descriptors(pcm_, fds, static_cast<unsigned>(count));
        fds[count] = pollfd{wake_, POLLIN, 0};
        const int ready = poll(fds, static_cast<nfds_t>(count + 1), 1000);
        if (ready < 0 && errno != EINTR) {
            SetFailed();
            return false;
        }
        return !Stopping();
    }

    // Periods lost in an overrun: the ring's content plus the time since it overflowed.
    uint32_t LostPeriods(snd_pcm_uframes_t frames) {
        snd_pcm_status_t* status;
        snd_pcm_status_alloca(&status);
        uint64_t lostFrames = ringFrames_;
        if (snd_pcm_status(pcm_, status) == 0) {
            snd_htimestamp_t now, at;
            snd_pcm_status_get_htstamp(status, &now);
            snd_pcm_status_get_trigger_htstamp(status, &at);
            const int64_t ns = (static_cast<int64_t>(now.tv_sec) - at.tv_sec) * 1000000000 +
                               (now.tv_nsec - at.tv_nsec);
            // Only plausible spans count: some plugins leave the stamps empty.
            if (at.tv_sec != 0 && ns > 0 && ns < int64_t{3600} * 1000000000) {
                lostFrames += static_cast<uint64_t>(ns) * kRate / 1000000000;
            }
        }
        return static_cast<uint32_t>(std::max<uint64_t>(1, (lostFrames + frames - 1) / frames));
    }

    snd_pcm_t* pcm_;
    snd_pcm_uframes_t ringFrames_;
    int wake_;
    std::string complaints_;      // capture thread only
    std::string mainComplaints_;  // main thread, while the capture thread is not running
};

}  // namespace

std::vector<CaptureDeviceInfo> ListAlsaCaptureDevices(int limit) {
    std::string complaints;
    AlsaErrorScope scope(complaints);
    struct Entry {
        int rank;
        CaptureDeviceInfo info;
    };
    std::vector<Entry> entries;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) == 0 && hints != nullptr) {
        for (void** hint = hints; *hint != nullptr; ++hint) {
            const std::string name = HintText(*hint, "NAME");
            const std::string io = HintText(*hint, "IOID");
            if (name.empty() || name == "null" || io == "Output")
                continue;
            std::string description = HintText(*hint, "DESC");
            description = description.substr(0, description.find('\n'));
            entries.push_back(Entry{Rank(name), CaptureDeviceInfo{name, description}});
        }
        snd_device_name_free_hint(hints);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.rank < b.rank; });
    if (static_cast<int>(entries.size()) > limit)
        entries.resize(static_cast<size_t>(limit));

    // Several PCMs of one card share a description: the PCM name tells them apart.
    std::vector<CaptureDeviceInfo> devices;
    for (const Entry& e : entries) {
        CaptureDeviceInfo d = e.info;
        const auto same = std::count_if(entries.begin(), entries.end(), [&](const Entry& o) {
            return o.info.description == e.info.description;
        });
        if (d.description.empty()) {
            d.description = d.pcm;
        } else if (same > 1) {
            d.description += " (" + d.pcm + ")";
        }
        devices.push_back(std::move(d));
    }
    return devices;
}

AlsaCaptureSystem::AlsaCaptureSystem() = default;

AlsaCaptureSystem::AlsaCaptureSystem(std::vector<CaptureDeviceInfo> devices)
    : listed_(true), devices_(std::move(devices)) {}

void AlsaCaptureSystem::Enumerate() {
    if (listed_)
        return;
    listed_ = true;
    devices_ = ListAlsaCaptureDevices();
}

const std::vector<CaptureDeviceInfo>& AlsaCaptureSystem::Devices() {
    Enumerate();
    return devices_;
}

int AlsaCaptureSystem::DeviceCount() {
    Enumerate();
    return static_cast<int>(devices_.size());
}

bool AlsaCaptureSystem::DeviceName(int n, std::string& name) {
    if (n < 0 || n >= DeviceCount())
        return false;
    name = devices_[static_cast<size_t>(n)].description;
    return true;
}

snd_pcm_t* AlsaCaptureSystem::OpenPcm(int n, const std::string& complaints) {
    snd_pcm_t* pcm = nullptr;
    // Non-blocking, so a device busy elsewhere answers at once instead of hanging.
    const int err = snd_pcm_open(&pcm, devices_[static_cast<size_t>(n)].pcm.c_str(),
                                 SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (err < 0) {
        lastError_ = Describe("open", err, complaints);
        return nullptr;
    }
    return pcm;
}

bool AlsaCaptureSystem::ReadFormats(int n, uint32_t& formats) {
    if (n < 0 || n >= DeviceCount())
        return false;
    std::string complaints;
    AlsaErrorScope scope(complaints);
    snd_pcm_t* pcm = OpenPcm(n, complaints);
    if (pcm == nullptr)
        return false;
    snd_pcm_hw_params_t* params;
    snd_pcm_hw_params_alloca(&params);
    formats = 0;
    if (snd_pcm_hw_params_any(pcm, params) >= 0 &&
        snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) == 0) {
        if (Supports(pcm, params, SND_PCM_FORMAT_S16_LE, 1))
            formats |= kFormat11k16Mono;
        if (Supports(pcm, params, SND_PCM_FORMAT_S16_LE, 2))
            formats |= kFormat11k16Stereo;
    }
    snd_pcm_close(pcm);
    lastError_.clear();
    return true;
}

std::unique_ptr<CaptureDevice> AlsaCaptureSystem::Open(int n, const CaptureFormat& format,
                                                       BufferDoneFn done) {
    if (n < 0 || n >= DeviceCount()) {
        lastError_ = "no capture device number " + std::to_string(n);
        return nullptr;
    }
    std::string complaints;
    AlsaErrorScope scope(complaints);
    snd_pcm_t* pcm = OpenPcm(n, complaints);
    if (pcm == nullptr)
        return nullptr;
    int err = 0;
    snd_pcm_hw_params_t* params;
    snd_pcm_hw_params_alloca(&params);
    snd_pcm_uframes_t period = BufferedCaptureDevice::kBufferBytes / format.FrameBytes();
    snd_pcm_uframes_t ring = period * kRingPeriods;
    int dir = 0;
    const char* step = "hardware parameters";
    if ((err = snd_pcm_hw_params_any(pcm, params)) < 0 ||
        (err = snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (step = "sample format",
         (err = snd_pcm_hw_params_set_format(
              pcm, params, format.eightBit ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE)) < 0) ||
        (step = "channels", (err = snd_pcm_hw_params_set_channels(
                                 pcm, params, static_cast<unsigned>(format.channels))) < 0) ||
        (step = "11025 Hz", (err = snd_pcm_hw_params_set_rate(pcm, params, kRate, 0)) < 0) ||
        (step = "period",
         (err = snd_pcm_hw_params_set_period_size_near(pcm, params, &period, &dir)) < 0) ||
        (step = "buffer", (err = snd_pcm_hw_params_set_buffer_size_near(pcm, params, &ring)) < 0) ||
        (step = "hardware parameters", (err = snd_pcm_hw_params(pcm, params)) < 0)) {
        lastError_ = Describe(step, err, complaints);
        snd_pcm_close(pcm);
        return nullptr;
    }
    snd_pcm_hw_params_get_buffer_size(params, &ring);
    auto device = std::make_unique<AlsaCaptureDevice>(pcm, ring, format, std::move(done));
    if (!device->Valid()) {
        lastError_ = "no event descriptor for the capture thread";
        return nullptr;
    }
    lastError_.clear();
    return device;
}

}  // namespace varlo
