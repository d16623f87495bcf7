// IQ file reading and the reconciliation of options, header and file name.
#include "iq_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "iq_name.h"
#include "sdr_units.h"

namespace varlo {
namespace {

// The tolerance is the larger of the absolute and relative bounds. For a 100 MHz centre, 1e-6
// gives 100 Hz, so the 1000 Hz floor applies. For a 2.4 MHz rate, 1e-3 gives 2400 Hz, which is
// above the 1 Hz floor.
bool Same(double a, double b, double relative, double absolute) {
    return std::fabs(a - b) <= std::max(absolute, relative * std::fabs(a));
}

// Compares the last four characters lowercased, so "rec.WAV" matches and names under four
// characters never do.
bool EndsWithWav(const std::string& path) {
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".wav";
}

// Centre from the options and the file name: one is enough, two must agree.
bool ResolveCenter(const IqFileOptions& o, const IqNameHints& hints, double& center,
                   std::string& error) {
    // A disagreement fails even though either value alone would be accepted.
    if (o.center && hints.center && !Same(*o.center, *hints.center, 1e-6, 1000)) {
        error = "--center " + FrequencyText(*o.center) + " does not match the file name's " +
                FrequencyText(*hints.center);
        return false;
    }
    if (o.center) {
        center = *o.center;
    } else if (hints.center) {
        center = *hints.center;
    } else {
        error = "the centre frequency is not in the file name: give --center";
        return false;
    }
    return true;
}

}  // namespace

IqFileReader::~IqFileReader() {
    if (sf_)
        sf_close(sf_);
    // Standard input, taken as descriptor 0 for "-", leaves ownFd_ false and so is not closed
    // here.
    if (ownFd_ && fd_ >= 0)
        close(fd_);
}

bool IqFileReader::Open(const IqFileOptions& o, std::string& error) {
    path_ = o.path;
    // Standard input has no name to take hints from and is always read as raw samples.
    const IqNameHints hints = o.path == "-" ? IqNameHints() : HintsFromFileName(o.path);
    if (o.path != "-" && EndsWithWav(o.path))
        return OpenWav(o, error);

    // Same rule as the centre: an option or the name's hint is enough on its own, and when both
    // are given they must agree.
    if (o.format && hints.format && *o.format != *hints.format) {
        error = std::string("--iq-format ") + IqFormatName(*o.format) +
                " does not match the file name, which says " + IqFormatName(*hints.format);
        return false;
    }
    if (o.format) {
        info_.format = *o.format;
    } else if (hints.format) {
        info_.format = *hints.format;
    } else {
        error = "the sample format is not in the file name: give --iq-format cu8|cs8|cs16|cf32";
        return false;
    }
    if (o.rate && hints.rate && !Same(*o.rate, *hints.rate, 1e-3, 1)) {
        error = "--iq-rate " + FrequencyText(*o.rate) + " does not match the file name's " +
                FrequencyText(*hints.rate);
        return false;
    }
    if (o.rate) {
        info_.rate = *o.rate;
    } else if (hints.rate) {
        info_.rate = *hints.rate;
    } else {
        error = "the sample rate is not in the file name: give --iq-rate";
        return false;
    }
    if (!ResolveCenter(o, hints, info_.center, error))
        return false;
    if (o.path == "-") {
        fd_ = 0;
    } else {
        fd_ = open(o.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error = "cannot open '" + o.path + "': " + std::strerror(errno);
            return false;
        }
        ownFd_ = true;
    }
    return true;
}

bool IqFileReader::OpenWav(const IqFileOptions& o, std::string& error) {
    SF_INFO sfInfo{};
    // sf_strerror with a null handle reports why the open failed.
    sf_ = sf_open(o.path.c_str(), SFM_READ, &sfInfo);
    if (sf_ == nullptr) {
        error = "cannot read '" + o.path + "': " + sf_strerror(nullptr);
        return false;
    }
    if (sfInfo.channels != 2) {
        error = "'" + o.path + "' has " + std::to_string(sfInfo.channels) +
                " channel(s); an IQ recording has two (I and Q)";
        return false;
    }
    info_.wav = true;
    // Read takes WAV samples through libsndfile as floats whatever this label says. Any subtype
    // not listed here, such as 24-bit PCM, is labelled cs16.
    switch (sfInfo.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_U8:
            info_.format = IqFormat::kCu8;
            break;
        case SF_FORMAT_PCM_S8:
            info_.format = IqFormat::kCs8;
            break;
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
            info_.format = IqFormat::kCf32;
            break;
        default:
            info_.format = IqFormat::kCs16;
            break;
    }
    if (o.format && *o.format != info_.format) {
        error = std::string("--iq-format ") + IqFormatName(*o.format) + " does not match '" +
                o.path + "', which holds " + IqFormatName(info_.format) + " samples";
        return false;
    }
    // The header's rate is taken as it stands. --iq-rate may only confirm it, and the file name's
    // rate is not consulted.
    info_.rate = sfInfo.samplerate;
    const IqNameHints hints = HintsFromFileName(o.path);
    if (o.rate && !Same(*o.rate, info_.rate, 1e-3, 1)) {
        error = "--iq-rate " + FrequencyText(*o.rate) + " does not match the file's " +
                FrequencyText(info_.rate);
        return false;
    }
    return ResolveCenter(o, hints, info_.center, error);
}

size_t IqFileReader::Read(std::complex<float>* out, size_t n) {
    // Once error_ is set, every later call returns 0.
    if (!error_.empty() || n == 0)
        return 0;
    if (sf_) {
        frames_.resize(2 * n);
        const sf_count_t got = sf_readf_float(sf_, frames_.data(), static_cast<sf_count_t>(n));
        if (got < 0) {
            error_ = std::string("reading '") + path_ + "' failed: " + sf_strerror(sf_);
            return 0;
        }
        for (sf_count_t i = 0; i < got; ++i)
            out[i] = {frames_[2 * i], frames_[2 * i + 1]};
        samples_ += static_cast<uint64_t>(got);
        // Zero frames with no library error is a clean end and leaves error_ empty.
        if (got == 0 && sf_error(sf_) != SF_ERR_NO_ERROR)
            error_ = std::string("reading '") + path_ + "' failed: " + sf_strerror(sf_);
        return static_cast<size_t>(got);
    }
    const size_t size = IqSampleBytes(info_.format);
    bytes_.resize(n * size);
    // Bytes of a partial sample left by the last call already sit at the front of bytes_.
    size_t have = carry_;
    // Reads until at least one whole sample is in, then stops even if the buffer is not full.
    while (have < size) {
        const ssize_t got = read(fd_, bytes_.data() + have, bytes_.size() - have);
        if (got < 0 && errno == EINTR)
            return 0;  // a signal: the caller decides whether to stop
        if (got < 0) {
            error_ = "reading '" + path_ + "' failed: " + std::strerror(errno);
            return 0;
        }
        if (got == 0) {
            // Only leftover bytes make the end an error; ending on a sample boundary returns 0
            // with Error() empty.
            if (have != 0) {
                error_ = "'" + path_ + "' is truncated: it ends " + std::to_string(have) +
                         " byte(s) into a " + std::to_string(size) + "-byte " +
                         IqFormatName(info_.format) + " sample";
            }
            return 0;
        }
        have += static_cast<size_t>(got);
    }
    // With cs16 (4 bytes per sample), 3 carried bytes and a read of 6 give 9 bytes: 2 whole
    // samples, with 1 byte carried.
    const size_t whole = have / size;
    ConvertIqToFloat(info_.format, bytes_.data(), whole, out);
    carry_ = have - whole * size;
    // The partial sample moves to the front so the next call appends to it.
    std::memmove(bytes_.data(), bytes_.data() + whole * size, carry_);
    samples_ += whole;
    return whole;
}

}  // namespace varlo
