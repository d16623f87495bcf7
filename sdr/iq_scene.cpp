// Each channel's calls are shaped as discriminator-like baseband (binary 0 the upper tone),
// separated by stretches with the carrier off, and frequency-modulated onto its carrier.
#include "iq_scene.h"

#include <cmath>
#include <limits>

#include "baseband_synth.h"

namespace varlo {

// Each frequency gets its own baseband buffer and modulator, in the same order; the noise
// generator is seeded from options.seed, so equal options give equal recordings.
IqScene::IqScene(const IqSceneOptions& options, const std::vector<double>& frequencies,
                 const std::vector<std::vector<IqSceneCall>>& calls)
    : options_(options),
      baseband_(frequencies.size()),
      rng_(options.seed),
      gauss_(0.0f, static_cast<float>(options.noise)) {
    // NaN samples mark the stretches with the carrier off.
    const float off = std::numeric_limits<float>::quiet_NaN();
    // Gap length in baseband samples, truncated: 0.5 s at 24000 samples/s gives 12000.
    const auto gap = static_cast<size_t>(options.gapSeconds * options.basebandRate);
    for (size_t c = 0; c < frequencies.size(); ++c) {
        std::vector<float>& b = baseband_[c];
        b.assign(gap, off);
        // A frequency with no list of calls keeps only its leading gap, so its carrier stays off
        // throughout.
        if (c < calls.size()) {
            for (const IqSceneCall& call : calls[c]) {
                BasebandOptions render;
                render.sampleRate = static_cast<int>(options.basebandRate);
                render.bitRate = call.bitRate;
                render.level = 1.0;
                render.invert = true;  // binary 0 high
                RenderBaseband(call.bits, render, b);
                b.insert(b.end(), gap, off);
            }
        }
        // Carrier offset from the tuned centre, moved down by the tuner error: 439987500 Hz tuned
        // at 439900000 Hz with 10 ppm gives 87500 - 4399.875 = 83100.125 Hz, before options.offset
        // is added.
        const double carrier = frequencies[c] - options.center -
                               frequencies[c] * options.tunerPpm * 1e-6 + options.offset;
        modulators_.push_back(
            std::make_unique<FmChannelModulator>(b, options.basebandRate, options.sampleRate,
                                                 carrier, options.deviation, options.amplitude));
        length_ = std::max(length_, modulators_.back()->Length());
    }
}

void IqScene::Render(std::complex<float>* out, size_t n) {
    for (size_t i = 0; i < n; ++i)
        out[i] = {0, 0};
    for (auto& m : modulators_)
        m->AddTo(out, n);
    if (options_.noise > 0) {
        for (size_t i = 0; i < n; ++i)
            out[i] += std::complex<float>(gauss_(rng_), gauss_(rng_));
    }
}

// Worked: 10 dB, 1200 bit/s, amplitude 0.1 and 1.024 MHz give sqrt(0.01 * 1024000 / 24000), about
// 0.653.
double IqScene::NoiseForEbN0(double ebn0, double bitRate, float amplitude, double sampleRate) {
    // Eb = A^2 / Rb; N0 = 2 sigma^2 / Fs.
    const double ratio = std::pow(10.0, ebn0 / 10);
    return std::sqrt(static_cast<double>(amplitude) * amplitude * sampleRate /
                     (2 * bitRate * ratio));
}

}  // namespace varlo
