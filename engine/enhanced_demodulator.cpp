// The enhanced demodulator, selected by `demod` 1: DC removal, a matched filter (the integral
// over each bit for the timing, and for the bit's value a filter fitted to the receiver's pulse
// from accepted codewords, see bit_equaliser.h), timing recovery that interpolates between samples
// and follows the transmitter's clock, soft bit values scaled by the measured signal and noise, a
// sync word search that weighs the soft values in either polarity (and goes on while a frame
// fails), and soft-decision codeword decoding. It fills the same codeword blocks as the classic
// path, so the assembler, counters, DCD and lock quality work unchanged. Called from
// DemodulateBuffer/DemodulateSamples on the engine's thread; nothing is allocated.
#include <algorithm>
#include <bit>
#include <cmath>

#include "engine.h"
#include "soft_codeword.h"

namespace varlo {
namespace {

constexpr int kDcSamples = 4096;               // DC tracker: about 0.37 s
constexpr float kAmplitudeFactor = 1.0f / 32;  // bit integral level: about 32 bits
constexpr float kNoiseFactor = 1.0f / 64;      // signal and noise moments: about 64 bits
constexpr float kSoftLimit = 4.0f;             // largest bit integral, in mean integrals
constexpr double kPhaseGain = 0.1;             // share of a timing error corrected at once
constexpr double kPeriodGain = 0.002;          // share of it taken into the bit period
constexpr double kPeriodRange = 0.03;          // the tracked period stays within 3 %
constexpr int kScreenErrors = 8;               // wrong bits before a sync word is weighed
constexpr float kSyncEvidence = 12.0f;         // log-likelihood ratio that finds a sync word
constexpr int kBatchSyncErrors = 8;            // wrong bits in one where a sync word belongs
// A sync word missing where it belongs ends the reception: transmissions end with a whole
// batch, and the noise read after one, still scaled by the signal's level, made up calls.
constexpr uint8_t kSoftCredit = 1;
constexpr uint8_t kRefusedRun = 3;  // refused words in a row that end it too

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

// Log-likelihood ratio of "the last 32 bits are the sync word" against "they are any bits":
// each bit adds log 2 - log(1 + e^-x), x its LLR taken toward the sync word's bit. At most
// 32 log 2 (22.2) for a clean sync word; near 0 for noise without a signal, and strongly
// negative for a clear signal that carries other bits.
float SyncEvidence(const SoftDecoder& s, uint32_t syncword, bool inverted) {
    float sum = 0;
    for (int i = 0; i < 32; ++i) {
        const float llr = s.recent[(s.recentHead + i) & 31];
        const bool one = ((syncword >> (31 - i)) & 1u) != inverted;
        const float x = one ? llr : -llr;
        sum += 0.693147f - (x > 0 ? std::log1p(std::exp(-x)) : -x + std::log1p(std::exp(x)));
    }
    return sum;
}

}  // namespace

bool CEngine::FasterRateHolds(const RateDecoder& d) const {
    // One transmitter speaks at a time: while a faster rate's decoder on the same sound input
    // takes the words of a transmission, what this one reads is that signal at the wrong rate
    // (two bits of 2400 bit/s make one of 1200), and a word it finds there is made up. Only
    // its last word counts, so that a word the faster decoder takes by chance out of a slower
    // transmission holds back at most one word of it.
    for (int r = d.rateSlot + 1; r < 3; ++r) {
        if ((rateMask & (1u << r)) && decoders_[d.channel][r].syncCredit != 0 &&
            !soft_[d.channel][r].failing)
            return true;
    }
    return false;
}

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
    // When a signal starts out of silence the mean catches up at once: the first bits would
    // otherwise read as huge soft values, which swamp the signal and noise moments for
    // longer than a short preamble lasts and throw the timing loop off the preamble.
    s.amplitude = std::fmax(s.amplitude, std::fabs(integral) / kSoftLimit);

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
    const double previous = s.boundary;
    s.boundary = t;
    s.boundarySum = sumNow;
    s.lastIntegral = integral;
    s.next = t + s.period - kPhaseGain * late;

    // Soft value in units of the mean bit integral; its log-likelihood ratio takes the signal
    // level and the noise from the soft values' moments (SoftDecoder::Levels).
    if (s.pending) {
        // The waiting bit is read through the filter over quarter bits around it.
        float bins[BitEqualiser::kBins];
        const double quarter = s.pendingPeriod / 4;
        double edge = s.pendingEnd - 6 * quarter;
        double before = SumAt(c, edge);
        for (float& bin : bins) {
            edge += quarter;
            const double after = SumAt(c, edge);
            bin = static_cast<float>(after - before);
            before = after;
        }
        const float waitingSoft = s.amplitude > 0 ? s.equaliser.Apply(bins) / s.amplitude : 0.0f;
        const float square = waitingSoft * waitingSoft;
        s.m1 += (std::fabs(waitingSoft) - s.m1) * kNoiseFactor;
        s.m2 += (square - s.m2) * kNoiseFactor;
        s.m4 += (square * square - s.m4) * kNoiseFactor;
        float level = 0;
        float variance = 0;
        s.Levels(level, variance);
        const float llr = 2.0f * level * waitingSoft / variance;
        // The waiting bit ended one bit before the boundary just passed.
        const double age = static_cast<double>(c.taken) - s.boundary + 1.5 * s.period;
        SoftShiftBit(d, s, llr, age, bins);
    }
    s.pendingEnd = t;
    s.pendingPeriod = t - previous;
    s.pending = true;
}

void CEngine::ShiftSoftBit(int rateSlot, float llr) {
    SoftDecoder& s = soft_[0][rateSlot];
    const double age = static_cast<double>(softChannels_[0].taken) - s.boundary + s.period / 2;
    SoftShiftBit(decoders_[0][rateSlot], s, llr, age, nullptr);
}

void CEngine::SoftShiftBit(RateDecoder& d, SoftDecoder& s, float llr, double age,
                           const float* bins) {
    const uint32_t bits = (s.received << 1) | (llr > 0 ? 1u : 0u);
    if (healthEnabled && health_.Wants(d.channel, d.rateSlot, bits, d.syncCredit != 0)) {
        health_.Bit(d.channel, d.rateSlot, bits, d.syncCredit != 0, s.inverted != 0, age);
    }
    if (tap_ != nullptr) {
        tap_->Bit(d.channel, d.rateSlot, age);
    }
    s.recent[s.recentHead] = llr;
    s.recentHead = static_cast<uint8_t>((s.recentHead + 1) & 31);
    s.received = bits;
    // The sync word is looked for at every bit, also while synchronised: a new transmission
    // (or the same one after a slip of the bit timing) takes over from a frame that fails.
    const int wrong = std::popcount(s.received ^ syncword);
    bool found = false;
    bool inverted = false;
    if (wrong <= kScreenErrors || 32 - wrong <= kScreenErrors) {
        inverted = wrong > 16;
        found = SyncEvidence(s, syncword, inverted) >= kSyncEvidence;
    }
    const bool atSyncSlot = d.syncCredit != 0 && d.wordInBatch == 16 && d.bitCount == 31;
    if (found && !atSyncSlot && (d.syncCredit == 0 || s.failing)) {
        if (d.block.count != 0)
            AssembleBlock(&d);
        s.inverted = inverted;
        d.bitCount = 0;
        d.wordInBatch = 0;
        d.syncCredit = kSoftCredit;
        s.failing = 1;
        s.refusedRun = 0;
        // A sync word found while a faster rate takes a transmission's words is that signal
        // read at the wrong rate: nothing this reception reads is taken.
        s.heldBack = bins != nullptr && FasterRateHolds(d);
        return;
    }
    if (d.syncCredit == 0) {
        if (d.block.count != 0)
            AssembleBlock(&d);
        return;
    }

    const float v = s.inverted ? -llr : llr;
    d.shiftRegister = (d.shiftRegister << 1) | (v > 0 ? 1u : 0u);
    s.word[d.bitCount] = v;
    if (bins != nullptr)
        std::copy(bins, bins + BitEqualiser::kBins, s.bins[d.bitCount]);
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
    // A rejected word keeps its place, so that the frame positions after it stay right; it
    // lets a sync word found elsewhere take over.
    s.failing = !DecodeSoftCodeword(s.word, correctionLimit, w) || s.heldBack ||
                (bins != nullptr && FasterRateHolds(d));
    if (s.failing) {
        w = kRejectedWord;
        // Words refused in a row end the reception soon after the transmission does, so that
        // its calls come out when it ends.
        if (++s.refusedRun >= kRefusedRun)
            d.syncCredit = 0;
    } else {
        s.refusedRun = 0;
        // The shared flag shows the polarity of the last word taken (a sync word alone may be
        // found in another rate's signal); each decoder keeps its own.
        polarity = s.inverted;
        if (bins != nullptr)
            s.equaliser.Learn(s.bins, w, s.inverted != 0);
    }
    if (healthEnabled) {
        health_.Word(d.channel, d.rateSlot, d.shiftRegister, w, !s.failing);
    }
    if (d.block.count < kSoundBlockLimit)
        d.block.codewords[d.block.count++] = w;
}

}  // namespace varlo
