// Reads an IQ recording: raw cu8/cs8/cs16/cf32 (a file or "-" for standard input) or a
// two-channel WAV (16-bit, 8-bit or float). Format, sample rate and centre come from the
// options, the WAV header and the file name; where two of them disagree, Open fails and
// says which. Used by varlo-decode on its reader's thread.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "iq_format.h"

typedef struct sf_private_tag SNDFILE;

namespace varlo {

struct IqFileOptions {
    std::string path;
    std::optional<IqFormat> format;
    std::optional<double> rate;
    std::optional<double> center;
};

struct IqFileInfo {
    IqFormat format = IqFormat::kCu8;
    bool wav = false;
    double rate = 0;
    double center = 0;
};

class IqFileReader {
  public:
    IqFileReader() = default;
    ~IqFileReader();
    IqFileReader(const IqFileReader&) = delete;
    IqFileReader& operator=(const IqFileReader&) = delete;

    // False with `error` set when the file cannot be opened or what is known about it
    // contradicts itself or is missing.
    bool Open(const IqFileOptions& options, std::string& error);
    const IqFileInfo& Info() const { return info_; }
    // Up to `n` samples; 0 at the end or on a failure (then Error() is not empty). A raw
    // file that ends inside a sample is reported as truncated after its whole samples.
    size_t Read(std::complex<float>* out, size_t n);
    const std::string& Error() const { return error_; }
    uint64_t SamplesRead() const { return samples_; }

  private:
    bool OpenWav(const IqFileOptions& options, std::string& error);

    IqFileInfo info_;
    int fd_ = -1;
    bool ownFd_ = false;
    SNDFILE* sf_ = nullptr;
    std::vector<uint8_t> bytes_;
    std::vector<float> frames_;
    size_t carry_ = 0;  // bytes of a partial sample kept from the last read
    uint64_t samples_ = 0;
    std::string error_;
    std::string path_;
};

}  // namespace varlo
