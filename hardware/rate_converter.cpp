// libsoxr behind RateConverter.
#include "rate_converter.h"

#include <soxr.h>

#include <cmath>

namespace varlo {

RateConverter::RateConverter(double inRate, double outRate, int channels) : channels_(channels) {
    // With equal rates soxr_ stays null and ratio_ stays 1, so Process copies and Drain gives
    // nothing.
    if (inRate == outRate)
        return;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // The format is interleaved 32-bit float on both sides, at libsoxr's high quality.
    soxr_ = soxr_create(inRate, outRate, static_cast<unsigned>(channels), &error, &io, &quality,
                        nullptr);
    ratio_ = outRate / inRate;
    // A failed create leaves soxr_ null, so the converter passes frames through. Error() reports
    // why.
    if (error != nullptr) {
        error_ = error;
        soxr_ = nullptr;
    }
}

RateConverter::~RateConverter() {
    if (soxr_ != nullptr)
        soxr_delete(soxr_);
}

void RateConverter::Process(const float* in, size_t frames, std::vector<float>& out) {
    if (soxr_ == nullptr) {
        out.assign(in, in + frames * channels_);
        return;
    }
    // The estimate plus 64 frames of slack bounds what one call returns. For example, 4096 frames
    // at 44100 to 11025 Hz gives 1024 + 64 = 1088 frames.
    const size_t room = static_cast<size_t>(std::ceil(frames * ratio_)) + 64;
    out.resize(room * channels_);
    size_t used = 0;
    size_t made = 0;
    soxr_process(soxr_, in, frames, &used, out.data(), room, &made);
    // The buffer is shrunk to what libsoxr made; this can be zero frames while its filter is still
    // filling.
    out.resize(made * channels_);
}

void RateConverter::Drain(std::vector<float>& out) {
    out.clear();
    if (soxr_ == nullptr)
        return;
    const size_t room = 4096;
    out.resize(room * channels_);
    size_t made = 0;
    // A null input tells libsoxr the input has ended. Each call takes up to 4096 frames of the
    // tail, so callers repeat until `out` comes back empty.
    soxr_process(soxr_, nullptr, 0, nullptr, out.data(), room, &made);
    out.resize(made * channels_);
}

}  // namespace varlo
