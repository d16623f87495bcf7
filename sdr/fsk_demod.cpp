// Matched-filter FSK detection and bit timing. The running sums hold, for each tone, the
// sum of the signal mixed down by that tone; the filter output over any window is the
// difference of two sums, read between samples by linear interpolation.
#include "fsk_demod.h"

#include <algorithm>
#include <cmath>

#include "demod_tap.h"

namespace varlo {
namespace {

constexpr int kRates[3] = {512, 1200, 2400};
constexpr float kAmplitudeFactor = 1.0f / 32;
constexpr float kNoiseFactor = 1.0f / 64;
constexpr double kPhaseGain = 0.05;
constexpr double kPeriodGain = 0.002;
constexpr double kPeriodRange = 0.03;
constexpr int kMask = FskSoftDemod::kHistory - 1;

using Ring = std::complex<double>[FskSoftDemod::kHistory][FskSoftDemod::kTones];

// The strongest tone's filter output over [a, b].
double Strongest(const Ring& sums, double a, double b) {
    const double wa = std::floor(a);
    const double wb = std::floor(b);
    const double fa = a - wa;
    const double fb = b - wb;
    const auto ka = static_cast<int64_t>(wa);
    const auto kb = static_cast<int64_t>(wb);
    const auto& a0 = sums[ka & kMask];
    const auto& a1 = sums[(ka + 1) & kMask];
    const auto& b0 = sums[kb & kMask];
    const auto& b1 = sums[(kb + 1) & kMask];
    double best = 0;
    for (int t = 0; t < FskSoftDemod::kTones; ++t) {
        const std::complex<double> d =
            (b0[t] + fb * (b1[t] - b0[t])) - (a0[t] + fa * (a1[t] - a0[t]));
        best = std::max(best, std::norm(d));
    }
    return std::sqrt(best);
}

}  // namespace

void FskSoftDemod::Configure(double sampleRate, uint8_t rateMask) {
    sampleRate_ = sampleRate;
    for (int r = 0; r < 3; ++r) {
        RateState& s = rates_[r];
        s = RateState();
        s.on = (rateMask & (1u << r)) != 0;
        s.nominal = s.period = sampleRate / kRates[r];
        s.next = s.period;
    }
    for (int t = 0; t < kTones; ++t) {
        rotator_[t] = 1;
        step_[t] = std::polar(1.0, -2 * M_PI * (kLowestTone + t * kToneStep) / sampleRate);
    }
}

float FskSoftDemod::Decision(double a, double b) const {
    return static_cast<float>(Strongest(sumHigh_, a, b) - Strongest(sumLow_, a, b));
}

float FskSoftDemod::Decision(double a, double b, double& upper, double& lower) const {
    upper = Strongest(sumHigh_, a, b);
    lower = Strongest(sumLow_, a, b);
    return static_cast<float>(upper - lower);
}

void FskSoftDemod::Process(const std::complex<float>* x, size_t n, SoftBitSink& sink) {
    for (size_t i = 0; i < n; ++i) {
        const std::complex<double> v(x[i].real(), x[i].imag());
        if (tap_ != nullptr)
            tap_->Sample(x[i]);
        const auto& highIn = sumHigh_[taken_ & kMask];
        const auto& lowIn = sumLow_[taken_ & kMask];
        auto& highOut = sumHigh_[(taken_ + 1) & kMask];
        auto& lowOut = sumLow_[(taken_ + 1) & kMask];
        double size = 0;
        for (int t = 0; t < kTones; ++t) {
            // Mixed down by +tone (the high tone to 0 Hz) and by -tone.
            highOut[t] = highIn[t] + v * rotator_[t];
            lowOut[t] = lowIn[t] + v * std::conj(rotator_[t]);
            size = std::max(size, std::abs(highOut[t].real()) + std::abs(lowOut[t].real()));
            rotator_[t] *= step_[t];
        }
        if (size > 1e9) {
            // Keep the sums small so differences of neighbours stay exact; a common offset
            // cancels in every window.
            for (int t = 0; t < kTones; ++t) {
                const std::complex<double> h = highOut[t];
                const std::complex<double> l = lowOut[t];
                for (auto& row : sumHigh_)
                    row[t] -= h;
                for (auto& row : sumLow_)
                    row[t] -= l;
            }
        }
        ++taken_;
        if ((taken_ & 1023) == 0) {
            for (auto& r : rotator_)
                r /= std::abs(r);
        }
        const auto now = static_cast<double>(taken_);
        for (int r = 0; r < 3; ++r) {
            RateState& s = rates_[r];
            if (s.on && s.next < now)
                Boundary(r, s, sink);
        }
    }
}

void FskSoftDemod::Boundary(int slot, RateState& s, SoftBitSink& sink) {
    const double t = s.next;
    double upper = 0;
    double lower = 0;
    const float soft = Decision(s.boundary, t, upper, lower);
    s.amplitude += (std::fabs(soft) - s.amplitude) * kAmplitudeFactor;

    // Timing error at the last boundary: the decision over a window centred on it is zero
    // when it sits on a transition and leans toward the later bit when the boundary is late.
    const double half = s.period / 2;
    const float across = Decision(s.boundary - half, s.boundary + half);
    const float scale = s.amplitude * s.amplitude;
    double error = scale > 0 ? (soft - s.lastSoft) * across / scale : 0.0;
    error = std::fmax(-1.0, std::fmin(1.0, error));
    const double late = error * s.period / 4;
    s.period -= kPeriodGain * late;
    s.period = std::fmax(s.nominal * (1 - kPeriodRange),
                         std::fmin(s.nominal * (1 + kPeriodRange), s.period));
    if (tap_ != nullptr)
        tap_->Bit(slot, static_cast<double>(taken_) - (s.boundary + t) / 2);
    s.boundary = t;
    s.lastSoft = soft;
    s.next = t + s.period - kPhaseGain * late;

    const float value = s.amplitude > 0 ? soft / s.amplitude : 0.0f;
    const float deviation = std::fabs(value) - 1.0f;
    s.noise += (deviation * deviation - s.noise) * kNoiseFactor;
    // The high tone is binary 0.
    sink.SoftBit(slot, -2.0f * value / std::fmax(s.noise, 0.01f), static_cast<float>(upper),
                 static_cast<float>(lower));
}

}  // namespace varlo
