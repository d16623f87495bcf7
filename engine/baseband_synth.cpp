// Discriminator-like audio: the NRZ level averaged over each sample interval, then a
// two-pole low-pass with its corner a little above the bit rate.
#include "baseband_synth.h"

#include <algorithm>
#include <cmath>

namespace varlo {

void RenderBaseband(const std::vector<uint8_t>& bits, const BasebandOptions& options,
                    std::vector<float>& out) {
    const double samplesPerBit = options.sampleRate / options.bitRate;
    const double start = options.startOffsetBits * samplesPerBit;
    const double total = start + bits.size() * samplesPerBit;
    const size_t n = static_cast<size_t>(std::ceil(total + 4 * samplesPerBit));
    const double corner = std::min(options.bitRate * 0.9, options.sampleRate * 0.45);
    const double a = std::exp(-2.0 * M_PI * corner / options.sampleRate);
    const double sign = options.invert ? -1.0 : 1.0;
    double y1 = 0;
    double y2 = 0;
    out.reserve(out.size() + n);
    for (size_t i = 0; i < n; ++i) {
        // Average of the NRZ signal over [i, i + 1) samples.
        double sum = 0;
        constexpr int kSub = 8;
        for (int s = 0; s < kSub; ++s) {
            const double t = i + (s + 0.5) / kSub - start;
            if (t < 0 || t >= bits.size() * samplesPerBit)
                continue;
            const size_t bit = static_cast<size_t>(t / samplesPerBit);
            sum += bits[bit] ? 1.0 : -1.0;
        }
        const double x = sign * sum / kSub;
        y1 = a * y1 + (1 - a) * x;
        y2 = a * y2 + (1 - a) * y1;
        out.push_back(static_cast<float>(options.level * y2));
    }
}

}  // namespace varlo
