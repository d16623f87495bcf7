// Class statistics of bit integrals and the Eb/N0 taken from them.
#include "eye_stats.h"

#include <array>
#include <cmath>

namespace varlo {

void EyeStats::Scale(double factor) {
    for (auto& row : m) {
        for (Moments& x : row) {
            x.n *= factor;
            x.sum *= factor;
            x.sumSquares *= factor;
        }
    }
}

void EyeStats::Add(const EyeStats& other) {
    for (int o = 0; o < kOffsets; ++o) {
        for (int c = 0; c < kClasses; ++c) {
            m[o][c].n += other.m[o][c].n;
            m[o][c].sum += other.m[o][c].sum;
            m[o][c].sumSquares += other.m[o][c].sumSquares;
        }
    }
}

bool EyeStats::SnrDb(double scale, double minBits, float& snrDb) const {
    // Inside runs the window sees a flat signal, so neither the filters' edges nor jitter of
    // the bit clock add to the spread: those classes give the noise when they hold enough
    // bits. Otherwise (a preamble is all edges) every class does.
    constexpr double kRunBits = 40;
    double best = -1;
    for (const auto& row : m) {
        double total = 0;
        double spread = 0, freedom = 0;
        double runSpread = 0, runFreedom = 0;
        double strongest = 0;
        double runSum = 0, runCount = 0;
        for (int c = 0; c < kClasses; ++c) {
            const Moments& x = row[c];
            total += x.n;
            if (x.n < 2)
                continue;
            const double mean = x.sum / x.n;
            const double s = std::fmax(0.0, x.sumSquares - x.sum * mean);
            spread += s;
            freedom += x.n - 1;
            if (mean > strongest)
                strongest = mean;
            if ((c & kAllSame) == kAllSame) {
                // Both signs count alike, so an offset of the input cancels out.
                runSum += mean;
                runCount += 1;
                runSpread += s;
                runFreedom += x.n - 1;
            }
        }
        if (runFreedom >= kRunBits) {
            spread = runSpread;
            freedom = runFreedom;
        }
        if (total < minBits || freedom < 1 || spread <= 0)
            continue;
        const double level = runCount > 0 ? runSum / runCount : strongest;
        const double ratio = level * level / (2 * spread / freedom);
        if (ratio > best)
            best = ratio;
    }
    if (best <= 0)
        return false;
    snrDb = static_cast<float>(10 * std::log10(best * scale));
    return true;
}

namespace {

// The class of the second newest of four signs (bit 3 the oldest, bit 0 the newest): its
// sign, and whether the two before it and the one after it are the same.
constexpr auto kClassOfSigns = [] {
    std::array<uint8_t, 16> table{};
    for (unsigned s = 0; s < 16; ++s) {
        const unsigned sign = (s >> 1) & 1u;
        table[s] = static_cast<uint8_t>((sign << 3) | ((((s >> 3) & 1u) == sign) << 2) |
                                        ((((s >> 2) & 1u) == sign) << 1) | ((s & 1u) == sign));
    }
    return table;
}();

}  // namespace

bool EyeTrack::Push(const float* integrals, int* classes, float* magnitudes) {
    // Called for every bit measured: signs in a nibble and one waiting integral instead of
    // four to shift.
    const bool ready = filled >= 3;
    if (filled < 4)
        ++filled;
    for (int o = 0; o < EyeStats::kOffsets; ++o) {
        signs[o] = static_cast<uint8_t>(((signs[o] << 1) | (integrals[o] >= 0 ? 1u : 0u)) & 15u);
        classes[o] = kClassOfSigns[signs[o]];
        magnitudes[o] = std::fabs(waiting[o]);
        waiting[o] = integrals[o];
    }
    return ready;
}

}  // namespace varlo
