// The Eb/N0 of the tone magnitudes' moments.
#include "tone_stats.h"

#include <cmath>

namespace varlo {

bool ToneStats::SnrDb(double minBits, float& snrDb) const {
    if (n < minBits || n < 2)
        return false;
    const double mean = sum / n;
    const double meanSquare = sumSquares / n;
    // The magnitudes' spread is P / 2, so twice the variance gives P: mean square 10 with variance
    // 1 gives P = 2, S = 8, about 6.0 dB.
    const double noise = 2 * (meanSquare - mean * mean);
    const double signal = meanSquare - noise;
    if (noise <= 0 || signal <= 0)
        return false;
    snrDb = static_cast<float>(10 * std::log10(signal / noise));
    return true;
}

}  // namespace varlo
