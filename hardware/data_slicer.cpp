// Zero-crossing slicer with mean removal and hysteresis.
#include "data_slicer.h"

#include <cmath>

namespace varlo {

CDataSlicer::CDataSlicer(int sampleRate)
    : sampleRate_(sampleRate > 0 ? sampleRate : 11025),
      // The mean follows over about 0.3 s: slow against the longest runs of equal bits.
      meanAlpha_(1.0 - std::exp(-1.0 / (0.3 * sampleRate_))),
      // The envelope decays over about 0.1 s and sets the hysteresis.
      envelopeDecay_(std::exp(-1.0 / (0.1 * sampleRate_))) {}

void CDataSlicer::Feed(const int16_t* samples, size_t count, std::vector<LineEdge>& edges) {
    for (size_t i = 0; i < count; ++i, ++index_) {
        const double raw = samples[i];
        mean_ += (raw - mean_) * meanAlpha_;
        const double x = raw - mean_;
        envelope_ = std::max(std::abs(x), envelope_ * envelopeDecay_);
        if (index_ > 0 && (previous_ < 0) != (x < 0)) {
            // Crossing between the previous sample and this one, by linear interpolation.
            const double fraction = previous_ / (previous_ - x);
            lastZeroCrossing_ = (static_cast<double>(index_ - 1) + fraction) / sampleRate_;
        }
        previous_ = x;
        const double hysteresis = 0.08 * envelope_ + 8.0;
        if (level_ == 0 && x > hysteresis) {
            level_ = 1;
            edges.push_back({lastZeroCrossing_, 1});
        } else if (level_ == 1 && x < -hysteresis) {
            level_ = 0;
            edges.push_back({lastZeroCrossing_, 0});
        }
    }
}

}  // namespace varlo
