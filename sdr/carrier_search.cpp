// Spectral carrier search. The floor is the median bin (most bins hold only noise); a lobe
// is the excess power within +/- 1.3 kHz of a tone; the score of a candidate carrier and
// deviation is the weaker of its two lobes.
#include "carrier_search.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>

namespace varlo {

CarrierSearch::CarrierSearch(double sampleRate)
    : sampleRate_(sampleRate),
      in_(kSize),
      out_(kSize),
      window_(kSize),
      power_(kSize),
      excess_(kSize),
      prefix_(kSize + 1),
      scratch_(kSize) {
    lobeBins_ = static_cast<int>(std::ceil(1300.0 / (sampleRate / kSize)));
    for (int i = 0; i < kSize; ++i)
        window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / kSize));
    plan_ = fft_create_plan(kSize, in_.data(), out_.data(), LIQUID_FFT_FORWARD, 0);
}

CarrierSearch::~CarrierSearch() {
    fft_destroy_plan(plan_);
}

void CarrierSearch::SetRange(double low, double high) {
    low_ = low;
    high_ = high;
}

bool CarrierSearch::Add(const std::complex<float>* x, size_t n, CarrierEstimate& estimate) {
    bool ready = false;
    for (size_t i = 0; i < n; ++i) {
        in_[filled_] = x[i] * window_[filled_];
        if (++filled_ < kSize)
            continue;
        filled_ = 0;
        fft_execute(plan_);
        for (int k = 0; k < kSize; ++k)
            power_[(k + kSize / 2) % kSize] += std::norm(out_[k]);
        if (++spectra_ == kAverage) {
            Evaluate(estimate);
            spectra_ = 0;
            std::fill(power_.begin(), power_.end(), 0.0);
            ready = true;
        }
    }
    return ready;
}

double CarrierSearch::MinimumFloor() const {
    // Noise of 1e-4 of full scale on I and Q, through the window, summed over the spectra.
    double windowPower = 0;
    for (float w : window_)
        windowPower += static_cast<double>(w) * w;
    return 2 * 1e-8 * windowPower * kAverage;
}

double CarrierSearch::LobeSum(int centre) const {
    const int a = std::max(0, centre - lobeBins_);
    const int b = std::min(kSize, centre + lobeBins_ + 1);
    return a < b ? prefix_[b] - prefix_[a] : 0.0;
}

void CarrierSearch::Evaluate(CarrierEstimate& estimate) {
    estimate = CarrierEstimate();
    scratch_ = power_;
    std::nth_element(scratch_.begin(), scratch_.begin() + kSize / 2, scratch_.end());
    // The median of exponentially distributed bins, as their mean; never below the noise of
    // a receiver far quieter than any real one, so that a recording with the carrier off and
    // no noise at all (rendered files) does not make every trace of leakage stand out.
    const double floor = std::max(scratch_[kSize / 2] / std::log(2.0), MinimumFloor());
    prefix_[0] = 0;
    for (int k = 0; k < kSize; ++k) {
        excess_[k] = power_[k] - floor;
        prefix_[k + 1] = prefix_[k] + excess_[k];
    }
    const double bin = sampleRate_ / kSize;
    const int centre = kSize / 2;
    const int cLow = centre + static_cast<int>(std::ceil(low_ / bin));
    const int cHigh = centre + static_cast<int>(std::floor(high_ / bin));
    const int dLow = static_cast<int>(std::ceil(kMinDeviation / bin));
    const int dHigh = static_cast<int>(std::floor(kMaxDeviation / bin));
    double best = 0;
    double bestWeighted = 0;
    const double cMiddle = (cLow + cHigh) / 2.0;
    const double cHalf = std::max(1.0, (cHigh - cLow) / 2.0);
    int bestC = 0;
    int bestD = 0;
    for (int c = cLow; c <= cHigh; ++c) {
        for (int d = dLow; d <= dHigh; ++d) {
            if (c - d - lobeBins_ < 0 || c + d + lobeBins_ >= kSize)
                continue;
            const double score = std::min(LobeSum(c - d), LobeSum(c + d));
            // Of candidates that stand out alike (a carrier's own two lobes, or one of them
            // with a neighbour's next to it), the one nearer where the carrier is expected.
            const double weighted = score * (1 - 0.2 * std::fabs(c - cMiddle) / cHalf);
            if (weighted > bestWeighted) {
                bestWeighted = weighted;
                best = score;
                bestC = c;
                bestD = d;
            }
        }
    }
    // The noise of a lobe's sum: each averaged bin varies by floor / sqrt(kAverage).
    const double sigma = floor * std::sqrt((2.0 * lobeBins_ + 1) / kAverage);
    if (sigma <= 0 || best / sigma < kThreshold)
        return;
    // Each tone at its lobe's centre of power.
    const auto centroid = [&](int m) {
        double w = 0;
        double f = 0;
        for (int k = std::max(0, m - lobeBins_); k <= std::min(kSize - 1, m + lobeBins_); ++k) {
            const double e = std::max(0.0, excess_[k]);
            w += e;
            f += e * (k - centre) * bin;
        }
        return w > 0 ? f / w : (m - centre) * bin;
    };
    const double high = centroid(bestC + bestD);
    const double low = centroid(bestC - bestD);
    estimate.found = true;
    estimate.carrier = (high + low) / 2;
    estimate.deviation = (high - low) / 2;
    estimate.strength = best / sigma;
}

}  // namespace varlo
