// Recorded input: the file is read with libsndfile, its channels mapped to the capture layout
// (mono duplicated to stereo; the left channel when one is asked for), converted to 11025 Hz
// with libsoxr and cut into capture buffers on the device's thread, paced in real time or as
// fast as buffers come back.
#include "recorded_input.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "rate_converter.h"

namespace varlo {

namespace {

// The output rate of every recording, whatever the file's own rate.
constexpr double kRate = 11025.0;
constexpr sf_count_t kReadFrames = 4096;

// The file as a stream of 11025 Hz 16-bit frames with `channels` channels.
class RecordingReader {
  public:
    // The converter is built for the output channel count, because Map fixes the channel layout
    // before conversion.
    RecordingReader(SNDFILE* file, const SF_INFO& info, int channels)
        : file_(file),
          fileChannels_(info.channels),
          channels_(channels),
          converter_(info.samplerate, kRate, channels) {}

    // The reader owns the file handle from construction on, including when Open drops a broken
    // reader.
    ~RecordingReader() { sf_close(file_); }

    bool Broken() const { return !converter_.Error().empty(); }

    // Fills up to `frames` frames; returns how many (fewer only at the very end).
    int Read(int16_t* out, int frames) {
        int done = 0;
        while (done < frames) {
            // When all pending frames are used, the next stretch is fetched. A Refill can yield
            // zero frames while the resampler fills, and `continue` then simply fetches again.
            if (pos_ == pending_.size() / channels_) {
                pending_.clear();
                pos_ = 0;
                if (!Refill())
                    break;
                continue;
            }
            // Copies as much as both the request and the pending stretch allow.
            const size_t take = std::min<size_t>(frames - done, pending_.size() / channels_ - pos_);
            for (size_t i = 0; i < take * channels_; ++i)
                out[done * channels_ + i] = ToPcm16Sample(pending_[pos_ * channels_ + i]);
            pos_ += take;
            done += static_cast<int>(take);
        }
        return done;
    }

  private:
    // Puts the next stretch of frames into `pending_`; false at the end of everything.
    bool Refill() {
        // The order is file frames first, then the resampler's tail, then the end. fileDone_ and
        // flushed_ stop a finished stage from being asked again.
        if (!fileDone_) {
            raw_.resize(static_cast<size_t>(kReadFrames * fileChannels_));
            const sf_count_t got = sf_readf_float(file_, raw_.data(), kReadFrames);
            if (got > 0) {
                Map(got);
                converter_.Process(mapped_.data(), static_cast<size_t>(got), pending_);
                return true;
            }
            fileDone_ = true;
        }
        if (!flushed_) {
            converter_.Drain(pending_);  // the resampler's delayed tail
            if (!pending_.empty())
                return true;
            flushed_ = true;
        }
        return false;
    }

    // Output channels beyond what the file has take its first channel. A mono file becomes stereo
    // with both channels equal, and a stereo file read as mono keeps only the left channel.
    void Map(sf_count_t frames) {
        const size_t count = static_cast<size_t>(frames);
        mapped_.resize(count * channels_);
        for (size_t f = 0; f < count; ++f) {
            const float* in = &raw_[f * static_cast<size_t>(fileChannels_)];
            for (size_t c = 0; c < channels_; ++c) {
                mapped_[f * channels_ + c] = in[c < static_cast<size_t>(fileChannels_) ? c : 0];
            }
        }
    }

    SNDFILE* file_;
    int fileChannels_;
    size_t channels_;
    RateConverter converter_;
    bool fileDone_ = false;
    bool flushed_ = false;
    std::vector<float> raw_, mapped_, pending_;
    size_t pos_ = 0;
};

class RecordedInputDevice : public BufferedCaptureDevice {
  public:
    RecordedInputDevice(std::unique_ptr<RecordingReader> reader, const RecordedInputOptions& o,
                        std::shared_ptr<RecordedInput::Progress> progress,
                        const CaptureFormat& format, BufferDoneFn done)
        : BufferedCaptureDevice(format, std::move(done)),
          reader_(std::move(reader)),
          options_(o),
          progress_(std::move(progress)) {}

    ~RecordedInputDevice() override { JoinCaptureThread(); }

  protected:
    void Run() override {
        // The frames in one capture buffer; each loop pass fills one buffer.
        const int frames = kBufferBytes / format_.FrameBytes();
        std::vector<int16_t> period(static_cast<size_t>(frames * format_.channels));
        // A higher speed shortens each period: speed 2 plays a file in half its length.
        const auto periodTime = std::chrono::duration<double>(frames / kRate / options_.speed);
        const auto start = std::chrono::steady_clock::now();
        for (long n = 0;; ++n) {
            const int got = reader_->Read(period.data(), frames);
            if (got == 0)
                break;
            Slot slot;
            if (options_.paced) {
                // The period is complete when its last sample has been "recorded".
                const auto due =
                    start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                periodTime * static_cast<double>(n + 1));
                // A false return ends Run at once, without EndOfStream or setting finished.
                if (!SleepUntil(due))
                    return;
                // The lost period still counts in progress, so the count follows the file, not
                // what was delivered.
                if (!PeekBuffer(slot)) {
                    AddLost(1);  // no free buffer: a sound card would drop this period too
                    ++progress_->periods;
                    continue;
                }
            } else if (!WaitForBuffer(slot)) {
                return;
            }
            Write(period.data(), got, slot.data);
            ++progress_->periods;
            // The last buffer may be short; only its `got` frames are reported as recorded.
            Complete(got * format_.FrameBytes());
        }
        EndOfStream();
        progress_->finished = true;
    }

  private:
    void Write(const int16_t* samples, int frames, uint8_t* out) const {
        const int count = frames * format_.channels;
        if (format_.eightBit) {
            // Eight-bit output is unsigned with 0x80 as silence, so the unused tail of the buffer
            // is silent. The top byte is shifted up by 128: -32768 gives 0 and 0 gives 128.
            std::memset(out, 0x80, kBufferBytes);
            for (int i = 0; i < count; ++i)
                out[i] = static_cast<uint8_t>((samples[i] >> 8) + 128);
        } else {
            std::memset(out, 0, kBufferBytes);
            // Sixteen-bit samples are written little-endian.
            for (int i = 0; i < count; ++i) {
                const uint16_t v = static_cast<uint16_t>(samples[i]);
                out[2 * i] = static_cast<uint8_t>(v & 0xFF);
                out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
            }
        }
    }

    std::unique_ptr<RecordingReader> reader_;
    RecordedInputOptions options_;
    std::shared_ptr<RecordedInput::Progress> progress_;
};

}  // namespace

RecordedInput::RecordedInput(std::string path, RecordedInputOptions options)
    : path_(std::move(path)), options_(options) {
    // Zero, negative or NaN speeds all become 1.
    if (!(options_.speed > 0.0))
        options_.speed = 1.0;
}

bool RecordedInput::DeviceName(int n, std::string& name) {
    if (n != 0)
        return false;
    // The name is the file's last path part, or the whole path when it has no slash.
    const size_t slash = path_.find_last_of('/');
    name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    return true;
}

bool RecordedInput::ReadFormats(int n, uint32_t& formats) {
    if (n != 0)
        return false;
    // The file is opened only to prove it can be read. Both formats are offered whatever its
    // channel count, since the reader maps channels.
    SF_INFO info{};
    SNDFILE* file = sf_open(path_.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        lastError_ = sf_strerror(nullptr);
        return false;
    }
    sf_close(file);
    formats = kFormat11k16Mono | kFormat11k16Stereo;
    return true;
}

std::unique_ptr<CaptureDevice> RecordedInput::Open(int n, const CaptureFormat& format,
                                                   BufferDoneFn done) {
    if (n != 0)
        return nullptr;
    SF_INFO info{};
    SNDFILE* file = sf_open(path_.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        lastError_ = sf_strerror(nullptr);
        return nullptr;
    }
    // A header with no channels or no sample rate is refused before a reader is built.
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        lastError_ = "no audio in the file";
        return nullptr;
    }
    auto reader = std::make_unique<RecordingReader>(file, info, format.channels);
    // Returning here destroys the reader, which closes the file.
    if (reader->Broken()) {
        lastError_ = "cannot convert the sample rate";
        return nullptr;
    }
    // Each Open gets a fresh Progress, shared with the device that updates it.
    progress_ = std::make_shared<Progress>();
    lastError_.clear();
    return std::make_unique<RecordedInputDevice>(std::move(reader), options_, progress_, format,
                                                 std::move(done));
}

}  // namespace varlo
