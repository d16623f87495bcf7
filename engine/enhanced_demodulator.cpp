// The enhanced demodulator, selected by `demod` 1: DC removal, a matched filter (the integral
// over each bit), timing recovery that interpolates between samples and follows the
// transmitter's clock, soft bit values, a sync word search that tolerates wrong bits in either
// polarity, and soft-decision codeword decoding. It fills the same codeword blocks as the
// classic path, so the assembler, counters, DCD and lock quality work unchanged. Called from
// DemodulateBuffer/DemodulateSamples on the engine's thread; nothing is allocated.
#include <bit>
#include <cmath>

#include "engine.h"
#include "soft_codeword.h"

namespace varlo {
namespace {

constexpr int kDcSamples = 4096;               // DC tracker: about 0.37 s
constexpr float kAmplitudeFactor = 1.0f / 32;  // bit integral level: about 32 bits
constexpr float kNoiseFactor = 1.0f / 64;      // noise estimate: about 64 bits
constexpr double kPhaseGain = 0.05;            // share of a timing error corrected at once
constexpr double kPeriodGain = 0.002;          // share of it taken into the bit period
constexpr double kPeriodRange = 0.03;          // the tracked period stays within 3 %
constexpr int kSearchErrors = 2;               // wrong bits allowed in a sync word found
constexpr int kBatchSyncErrors = 8;            // ... in one where a sync word belongs
constexpr uint8_t kSoftCredit = 3;             // faults that end synchronisation

// Running sum at time t (in samples), linear between the kept sums.
inline double SumAt(const SoftChannel& c, double t) {
    const double whole = std::floor(t);
    const int64_t k = static_cast<int64_t>(whole);
    const double a = c.sums[k & (SoftChannel::kHistory - 1)];
    const double b = c.sums[(k + 1) & (SoftChannel::kHistory - 1)];
    return a + (t - whole) * (b - a);
}

// Lock quality with the same steps and hysteresis as the classic clock recovery.
inline void CountTransition(RateDecoder& d, bool good) {
    if (good) {
        d.quality = d.quality == -1 ? 9 : d.quality + 1;
        if (d.quality > 30)
            d.quality = 30;
    } else {
        d.quality -= (d.quality == 1 || d.quality == 2) ? 10 : 2;
        if (d.quality < -30)
            d.quality = -30;
    }
}

}  // namespace

void CEngine::SoftSample(int channel, int32_t x) {
    SoftChannel& c = softChannels_[channel];
    const int64_t n = c.taken;
    const float v = static_cast<float>(x) - c.dc;
    // The plain mean of what came so far until the tracker's own time constant is reached, so
    // that an offset present from the start is removed at once.
    c.dc += v / static_cast<float>(n < kDcSamples ? n + 1 : kDcSamples);
    double sum = c.sums[n & (SoftChannel::kHistory - 1)] + v;
    if (std::fabs(sum) > 1e9) {
        // Keep the sums small so that differences of neighbours stay exact.
        for (double& s : c.sums)
            s -= sum;
        for (SoftDecoder& s : soft_[channel])
            s.boundarySum -= sum;
        sum = 0;
    }
    c.sums[(n + 1) & (SoftChannel::kHistory - 1)] = sum;
    c.taken = n + 1;
    for (int r = 0; r < 3; ++r) {
        if (!(rateMask & (1u << r)))
            continue;
        SoftDecoder& s = soft_[channel][r];
        if (s.next + s.period < static_cast<double>(c.taken)) {
            // This rate did not run for a while (it was out of the rate mask, or the classic
            // demodulator ran): take up its timing here instead of walking through samples
            // whose sums are long gone.
            s.Start(s.nominal);
            s.boundary = static_cast<double>(c.taken);
            s.boundarySum = sum;
            s.next = s.boundary + s.period;
            continue;
        }
        if (s.next < static_cast<double>(c.taken))
            SoftBoundary(c, s, decoders_[channel][r]);
    }
}

void CEngine::SoftBoundary(const SoftChannel& c, SoftDecoder& s, RateDecoder& d) {
    const double t = s.next;
    const double sumNow = SumAt(c, t);
    const float integral = static_cast<float>(sumNow - s.boundarySum);
    s.amplitude += (std::fabs(integral) - s.amplitude) * kAmplitudeFactor;

    // Timing error at the last boundary: the integral over a window centred on it is zero
    // when it sits on a transition, and leans toward the later bit when the boundary is late.
    const double half = s.period / 2;
    const float across =
        static_cast<float>(SumAt(c, s.boundary + half) - SumAt(c, s.boundary - half));
    const float scale = s.amplitude * s.amplitude;
    double error = scale > 0 ? (integral - s.lastIntegral) * across / scale : 0.0;
    if ((integral > 0) != (s.lastIntegral > 0))
        CountTransition(d, std::fabs(error) <= 1.0);
    error = std::fmax(-1.0, std::fmin(1.0, error));
    const double late = error * s.period / 4;  // samples the boundary was late

    s.period -= kPeriodGain * late;
    s.period = std::fmax(s.nominal * (1 - kPeriodRange),
                         std::fmin(s.nominal * (1 + kPeriodRange), s.period));
    s.boundary = t;
    s.boundarySum = sumNow;
    s.lastIntegral = integral;
    s.next = t + s.period - kPhaseGain * late;

    // Soft value in units of the signal level, and its log-likelihood ratio from the spread
    // of the soft values around that level.
    const float soft = s.amplitude > 0 ? integral / s.amplitude : 0.0f;
    const float deviation = std::fabs(soft) - 1.0f;
    s.noise += (deviation * deviation - s.noise) * kNoiseFactor;
    const float llr = 2.0f * soft / std::fmax(s.noise, 0.01f);
    SoftShiftBit(d, s, llr);
}

void CEngine::ShiftSoftBit(int rateSlot, float llr) {
    SoftShiftBit(decoders_[0][rateSlot], soft_[0][rateSlot], llr);
}

void CEngine::SoftShiftBit(RateDecoder& d, SoftDecoder& s, float llr) {
    if (d.syncCredit == 0) {
        if (d.block.count != 0)
            AssembleBlock(&d);
        d.shiftRegister = (d.shiftRegister << 1) | (llr > 0 ? 1u : 0u);
        const int wrong = std::popcount(d.shiftRegister ^ syncword);
        if (wrong <= kSearchErrors || 32 - wrong <= kSearchErrors) {
            s.inverted = wrong > 16;
            // The shared flag shows the polarity last found; each decoder keeps its own.
            polarity = s.inverted;
            d.bitCount = 0;
            d.wordInBatch = 0;
            d.syncCredit = kSoftCredit;
        }
        return;
    }

    const float v = s.inverted ? -llr : llr;
    d.shiftRegister = (d.shiftRegister << 1) | (v > 0 ? 1u : 0u);
    s.word[d.bitCount] = v;
    d.bitCount = static_cast<uint8_t>((d.bitCount + 1) & 31);
    if (d.bitCount != 0)
        return;
    if (++d.wordInBatch == 17) {
        // A sync word where it belongs renews the credit; its absence is a fault.
        if (std::popcount(d.shiftRegister ^ syncword) <= kBatchSyncErrors) {
            d.syncCredit = kSoftCredit;
        } else {
            --d.syncCredit;
        }
        d.wordInBatch = 0;
        return;
    }
    Codeword w = 0;
    if (!DecodeSoftCodeword(s.word, correctionLimit, w)) {
        w = kRejectedWord;
        --d.syncCredit;
    }
    if (d.block.count < kSoundBlockLimit)
        d.block.codewords[d.block.count++] = w;
}

}  // namespace varlo
