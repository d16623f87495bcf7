// Class statistics of bit integrals and the Eb/N0 taken from them.
#include "eye_stats.h"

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

bool EyeTrack::Push(const float* integrals, int* classes, float* magnitudes) {
    for (int o = 0; o < EyeStats::kOffsets; ++o) {
        float* v = last[o];
        v[0] = v[1];
        v[1] = v[2];
        v[2] = v[3];
        v[3] = integrals[o];
    }
    if (filled < 4)
        ++filled;
    if (filled < 4)
        return false;
    for (int o = 0; o < EyeStats::kOffsets; ++o) {
        const float* v = last[o];
        // v[2] is classed: v[0] and v[1] came before it, v[3] after.
        const bool sign = v[2] >= 0;
        classes[o] = (sign ? 8 : 0) | (((v[0] >= 0) == sign) ? 4 : 0) |
                     (((v[1] >= 0) == sign) ? 2 : 0) | (((v[3] >= 0) == sign) ? 1 : 0);
        magnitudes[o] = std::fabs(v[2]);
    }
    return true;
}

}  // namespace varlo
