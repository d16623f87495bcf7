// Audio input of the command-line tools: libsndfile for files with a header, a plain byte
// reader for raw input, libsoxr for the conversion to the output rate. Both readers work in
// a streaming way, so a pipe delivers calls as they arrive and any read size gives the same
// samples.
#include "audio_input.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "rate_converter.h"

namespace varlo {
namespace {

// Sample rates a header may give: what sound cards and SDR programs deliver.
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 1000000;

// Converts interleaved float frames to the output rate and 16 bits, with the AC coupling.
class Converter {
  public:
    Converter(int inRate, int outRate, int channels, bool acCoupling, const SampleCallback& deliver)
        : channels_(channels),
          deliver_(deliver),
          rate_(inRate, outRate != 0 ? outRate : inRate, channels) {
        if (acCoupling) {
            const double rate = outRate != 0 ? outRate : inRate;
            highPass_ = 1.0 / (1.0 + 2.0 * M_PI * kAcCornerHz / rate);
        }
    }
    const std::string& Error() const { return rate_.Error(); }

    void Push(const float* frames, size_t count) {
        rate_.Process(frames, count, out_);
        Emit();
    }

    // Drains what the resampler still holds at the end of the input.
    void Finish() {
        for (rate_.Drain(out_); !out_.empty(); rate_.Drain(out_))
            Emit();
    }

  private:
    static constexpr double kAcCornerHz = 1.0;

    void Emit() {
        pcm_.resize(out_.size());
        for (size_t i = 0; i < out_.size(); ++i) {
            float x = out_[i];
            if (highPass_ > 0) {
                // One-pole high-pass per channel: y = a * (y' + x - x').
                const int c = static_cast<int>(i % channels_);
                const double y = highPass_ * (lastOut_[c] + x - lastIn_[c]);
                lastIn_[c] = x;
                lastOut_[c] = y;
                x = static_cast<float>(y);
            }
            pcm_[i] = ToPcm16Sample(x);
        }
        if (!pcm_.empty())
            deliver_(pcm_.data(), pcm_.size());
    }

    int channels_;
    const SampleCallback& deliver_;
    RateConverter rate_;
    double highPass_ = 0;  // pole of the AC coupling; 0 = off
    double lastIn_[2] = {0, 0};
    double lastOut_[2] = {0, 0};
    std::vector<float> out_;
    std::vector<int16_t> pcm_;
};

// A NaN or infinite sample would stay in the filters' state and silence the rest of the
// recording, a huge one would ring for seconds: both are cut before any filter sees them.
float SaneSample(float x) {
    if (!std::isfinite(x))
        return 0.0f;
    return std::clamp(x, -1.0f, 1.0f);
}

// Maps input frames of `inChannels` to `outChannels`: a mono input feeds both channels, a
// two-channel input to one channel is mixed down, channels beyond two are left out. Samples
// are made sane first.
void MapChannels(float* in, size_t frames, int inChannels, int outChannels,
                 std::vector<float>& out) {
    for (size_t i = 0; i < frames * static_cast<size_t>(inChannels); ++i)
        in[i] = SaneSample(in[i]);
    out.resize(frames * outChannels);
    for (size_t f = 0; f < frames; ++f) {
        const float* frame = in + f * inChannels;
        if (outChannels == 1) {
            out[f] = inChannels == 1 ? frame[0] : 0.5f * (frame[0] + frame[1]);
        } else {
            out[2 * f] = frame[0];
            out[2 * f + 1] = inChannels == 1 ? frame[0] : frame[1];
        }
    }
}

bool ReadRaw(int fd, const AudioInputOptions& o, const SampleCallback& deliver,
             const std::atomic<bool>& stop, AudioInputInfo& info, std::string& error) {
    const int outChannels = o.channels == 0 ? 1 : o.channels;
    info.inputRate = o.rawRate;
    info.inputChannels = 1;
    info.outputChannels = outChannels;
    Converter conv(o.rawRate, o.outputRate, outChannels, o.acCoupling, deliver);
    if (!conv.Error().empty()) {
        error = "cannot convert the sample rate: " + conv.Error();
        return false;
    }
    std::vector<unsigned char> bytes(std::max<size_t>(o.readSize, 1) + 1);  // + a carried byte
    std::vector<float> mono;
    std::vector<float> mapped;
    size_t carry = 0;  // a byte left over from an odd read
    bool any = false;
    while (!stop) {
        const ssize_t n = read(fd, bytes.data() + carry, bytes.size() - 1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = std::string("read error: ") + std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        any = true;
        const size_t total = carry + static_cast<size_t>(n);
        const size_t samples = total / 2;
        mono.resize(samples);
        for (size_t i = 0; i < samples; ++i) {
            const int16_t v = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            mono[i] = v / 32768.0f;
        }
        carry = total % 2;
        if (carry)
            bytes[0] = bytes[total - 1];
        info.inputFrames += static_cast<int64_t>(samples);
        MapChannels(mono.data(), samples, 1, outChannels, mapped);
        conv.Push(mapped.data(), samples);
    }
    conv.Finish();
    if (stop)
        return true;  // a stop between the two bytes of a sample is still a stop
    if (!any) {
        error = "empty input: no samples";
        return false;
    }
    if (carry) {
        error = "truncated input: odd number of bytes in 16-bit raw data";
        return false;
    }
    return true;
}

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// The data size a WAV header gives, from libsndfile's log; -1 when there is none.
int64_t HeaderDataSize(SNDFILE* file) {
    char log[4096] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    int64_t size = -1;
    for (const char* p = log; (p = std::strstr(p, "data : ")) != nullptr; p += 7) {
        if (p == log || p[-1] == '\n')
            size = std::strtoll(p + 7, nullptr, 10);
    }
    return size;
}

// Streaming writers (sox into a pipe, for one) do not know the length when they write the
// header and put 0 or a size near the 32-bit limit there.
bool IsUnknownLength(int64_t dataSize) {
    return dataSize == 0 || dataSize >= 0x7FFFF000;
}

// Bytes per sample of the WAV sample formats read past the header's length; 0 for others.
int SampleBytes(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_U8:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

// One little-endian sample of `subtype` as a float of full scale 1.
float DecodeSample(const unsigned char* p, int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_U8:
            return (p[0] - 128) / 128.0f;
        case SF_FORMAT_PCM_16:
            return static_cast<int16_t>(p[0] | p[1] << 8) / 32768.0f;
        case SF_FORMAT_PCM_24:
            return static_cast<int32_t>(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 |
                                        uint32_t(p[2]) << 24) /
                   2147483648.0f;
        case SF_FORMAT_PCM_32:
            return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 |
                                        uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24) /
                   2147483648.0f;
        case SF_FORMAT_FLOAT: {
            const uint32_t bits =
                uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        case SF_FORMAT_DOUBLE: {
            uint64_t bits = 0;
            for (int i = 7; i >= 0; --i)
                bits = bits << 8 | p[i];
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return static_cast<float>(d);
        }
        default:
            return 0.0f;
    }
}

// Reads the samples that follow what libsndfile delivered up to the end of the input (a
// stream whose header did not know its length). Partial frames at the end are dropped.
bool ReadPastTheHeader(int fd, int subtype, int inChannels, int outChannels, Converter& conv,
                       const std::atomic<bool>& stop, AudioInputInfo& info, std::string& error) {
    const size_t frameBytes = static_cast<size_t>(SampleBytes(subtype)) * inChannels;
    std::vector<unsigned char> bytes(frameBytes * 4096);
    std::vector<float> frames;
    std::vector<float> mapped;
    size_t held = 0;
    while (!stop) {
        const ssize_t n = read(fd, bytes.data() + held, bytes.size() - held);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = std::string("read error: ") + std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        held += static_cast<size_t>(n);
        const size_t count = held / frameBytes;
        frames.resize(count * inChannels);
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = DecodeSample(bytes.data() + i * (frameBytes / inChannels), subtype);
        const size_t used = count * frameBytes;
        std::memmove(bytes.data(), bytes.data() + used, held - used);
        held -= used;
        info.inputFrames += static_cast<int64_t>(count);
        MapChannels(frames.data(), count, inChannels, outChannels, mapped);
        conv.Push(mapped.data(), count);
    }
    return true;
}

// Whether libsndfile noticed a header that promises more data than the file holds.
bool LogShowsTruncation(SNDFILE* file) {
    char log[4096] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    return std::strstr(log, "Data length > file length") != nullptr ||
           std::strstr(log, "should be") != nullptr;
}

bool ReadWithSndfile(int fd, const AudioInputOptions& o, const SampleCallback& deliver,
                     const std::atomic<bool>& stop, AudioInputInfo& info, std::string& error) {
    // Asked before opening: libsndfile may close the descriptor when it fails.
    const bool pipe = lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE;
    SF_INFO sfinfo{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_fd(fd, SFM_READ, &sfinfo, 0));
    if (!file) {
        error = std::string("not a readable audio file: ") + sf_strerror(nullptr);
        // Formats other than WAV need to seek, which a pipe cannot.
        if (pipe) {
            error +=
                " (from a pipe only WAV and --raw input can be read; give other formats "
                "as a file)";
        }
        return false;
    }
    if (sfinfo.channels < 1 || sfinfo.samplerate < 1) {
        error = "not a readable audio file: no channels or no sample rate";
        return false;
    }
    // A rate no sound card gives would make the rate converter's buffers huge.
    if (sfinfo.samplerate < kMinSampleRate || sfinfo.samplerate > kMaxSampleRate) {
        error = "the header's sample rate of " + std::to_string(sfinfo.samplerate) +
                " Hz is outside " + std::to_string(kMinSampleRate) + " to " +
                std::to_string(kMaxSampleRate) + " Hz";
        return false;
    }
    const int subtype = sfinfo.format & SF_FORMAT_SUBMASK;
    const bool unknownLength = (sfinfo.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV &&
                               SampleBytes(subtype) > 0 &&
                               IsUnknownLength(HeaderDataSize(file.get()));
    const int outChannels = o.channels == 0 ? std::min(sfinfo.channels, 2) : o.channels;
    info.inputRate = sfinfo.samplerate;
    info.inputChannels = sfinfo.channels;
    info.outputChannels = outChannels;
    Converter conv(sfinfo.samplerate, o.outputRate, outChannels, o.acCoupling, deliver);
    if (!conv.Error().empty()) {
        error = "cannot convert the sample rate: " + conv.Error();
        return false;
    }
    const size_t chunk = 4096;
    std::vector<float> frames(chunk * sfinfo.channels);
    std::vector<float> mapped;
    while (!stop) {
        const sf_count_t n = sf_readf_float(file.get(), frames.data(), chunk);
        if (n <= 0)
            break;
        info.inputFrames += n;
        MapChannels(frames.data(), static_cast<size_t>(n), sfinfo.channels, outChannels, mapped);
        conv.Push(mapped.data(), static_cast<size_t>(n));
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        error = std::string("read error: ") + sf_strerror(file.get());
        return false;
    }
    if (unknownLength &&
        !ReadPastTheHeader(fd, subtype, sfinfo.channels, outChannels, conv, stop, info, error)) {
        return false;
    }
    conv.Finish();
    if (stop)
        return true;
    if (info.inputFrames == 0) {
        error = "empty input: the file holds no samples";
        return false;
    }
    if (unknownLength)
        return true;
    const bool promisedMore =
        sfinfo.frames > 0 && sfinfo.frames != SF_COUNT_MAX && info.inputFrames < sfinfo.frames;
    if (promisedMore || LogShowsTruncation(file.get())) {
        error = "truncated input: the file ends before the length its header gives";
        return false;
    }
    return true;
}

}  // namespace

bool ReadAudio(const AudioInputOptions& o, const SampleCallback& deliver,
               const std::atomic<bool>& stop, AudioInputInfo& info, std::string& error) {
    int fd = 0;
    bool own = false;
    if (o.path != "-") {
        fd = open(o.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = o.path + ": " + std::strerror(errno);
            return false;
        }
        own = true;
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            close(fd);
            error = o.path + ": is a directory";
            return false;
        }
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
            close(fd);
            error = o.path + ": empty input: the file holds no data";
            return false;
        }
    }
    const bool ok = o.raw ? ReadRaw(fd, o, deliver, stop, info, error)
                          : ReadWithSndfile(fd, o, deliver, stop, info, error);
    if (own)
        close(fd);
    if (!ok && o.path != "-" && error.rfind(o.path, 0) != 0)
        error = o.path + ": " + error;
    return ok;
}

}  // namespace varlo
