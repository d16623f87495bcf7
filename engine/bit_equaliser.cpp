// The weights solve the normal equations of the fit by a Cholesky factorisation, with a
// little added to the diagonal so that a short or flat history cannot make them wild. The
// target keeps the scale of the plain integral, so what follows sees the same levels.
#include "bit_equaliser.h"

#include <cmath>

namespace varlo {
namespace {

constexpr double kDecay = 1.0 / 32;  // the sums forget over about 32 words
constexpr uint8_t kWordsNeeded = 8;  // accepted words before the fit is used
constexpr double kRidge = 1e-3;      // share of the mean diagonal added to it

// Solves a x = b for symmetric positive definite a; false when it is not.
bool SolveCholesky(double a[BitEqualiser::kBins][BitEqualiser::kBins],
                   double b[BitEqualiser::kBins]) {
    constexpr int n = BitEqualiser::kBins;
    for (int j = 0; j < n; ++j) {
        double d = a[j][j];
        for (int k = 0; k < j; ++k)
            d -= a[j][k] * a[j][k];
        if (!(d > 0))
            return false;
        a[j][j] = std::sqrt(d);
        for (int i = j + 1; i < n; ++i) {
            double s = a[i][j];
            for (int k = 0; k < j; ++k)
                s -= a[i][k] * a[j][k];
            a[i][j] = s / a[j][j];
        }
    }
    for (int i = 0; i < n; ++i) {
        double s = b[i];
        for (int k = 0; k < i; ++k)
            s -= a[i][k] * b[k];
        b[i] = s / a[i][i];
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int k = i + 1; k < n; ++k)
            s -= a[k][i] * b[k];
        b[i] = s / a[i][i];
    }
    return true;
}

}  // namespace

void BitEqualiser::Learn(const float bins[32][kBins], Codeword word, bool inverted) {
    // The level the plain integral gives a bit: the fit aims at it.
    double level = 0;
    for (int i = 0; i < 32; ++i) {
        const bool one = ((word >> (31 - i)) & 1u) != inverted;
        double own = 0;
        for (int j = kOwn; j < kOwn + 4; ++j)
            own += bins[i][j];
        level += one ? own : -own;
    }
    level /= 32;
    if (!(level > 0))
        return;
    for (int j = 0; j < kBins; ++j) {
        towardBit[j] *= 1 - kDecay;
        for (int k = 0; k <= j; ++k)
            correlation[j][k] *= 1 - kDecay;
    }
    for (int i = 0; i < 32; ++i) {
        const double target = ((word >> (31 - i)) & 1u) != inverted ? level : -level;
        for (int j = 0; j < kBins; ++j) {
            towardBit[j] += bins[i][j] * target;
            for (int k = 0; k <= j; ++k)
                correlation[j][k] += static_cast<double>(bins[i][j]) * bins[i][k];
        }
    }
    if (words < kWordsNeeded && ++words < kWordsNeeded)
        return;
    double a[kBins][kBins];
    double b[kBins];
    double diagonal = 0;
    for (int j = 0; j < kBins; ++j)
        diagonal += correlation[j][j] / kBins;
    for (int j = 0; j < kBins; ++j) {
        for (int k = 0; k <= j; ++k)
            a[j][k] = a[k][j] = correlation[j][k];
        a[j][j] += kRidge * diagonal;
        b[j] = towardBit[j];
    }
    if (!SolveCholesky(a, b))
        return;
    for (int j = 0; j < kBins; ++j)
        weights[j] = static_cast<float>(b[j]);
}

}  // namespace varlo
