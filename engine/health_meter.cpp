// The health meter's bookkeeping: levels and clipping per buffer, preamble runs, the start
// and end of receptions, bit integrals for the SNR and the clock fit per bit.
#include "health_meter.h"

#include <bit>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varlo {
namespace {

constexpr double kFullScale = 32768.0;
constexpr int kPreambleBits = 64;        // alternating bits that count as a preamble
constexpr uint32_t kFullPreamble = 400;  // transmitters send 576 bits or more
constexpr uint64_t kPreambleGap = 48;    // bits from a preamble's end to its sync word
constexpr int64_t kHold = 2 * HealthMeter::kSampleRate;  // a preamble is "seen" this long
constexpr double kCallMinBits = 200;
constexpr double kRecentMinBits = 100;
constexpr double kClockMinBits = 256;
constexpr double kToneMinBits = 64;  // bits inside runs: a quarter of a word's
constexpr int kToneBlock = 1024;
constexpr double kToneShare = 0.5;  // of the power in the preamble's tone

float Dbfs(double meanSquare) {
    return meanSquare > 1e-12 ? static_cast<float>(10 * std::log10(meanSquare)) : -120.0f;
}

}  // namespace

bool ClockFit::Ppm(double samplesPerBit, double minBits, float& ppm) const {
    const double d = n * skk - sk * sk;
    if (n < minBits || d <= 0)
        return false;
    const double period = (n * skt - sk * st) / d;
    if (period <= 0)
        return false;
    ppm = static_cast<float>((samplesPerBit / period - 1) * 1e6);
    return true;
}

HealthMeter::HealthMeter() {
    for (int s = 0; s < kHealthRates; ++s) {
        const double perBit = static_cast<double>(kSampleRate) / kHealthRateBits[s];
        // A preamble is a square wave at half the bit rate.
        toneCoefficient_[s] = 2 * std::cos(2 * M_PI * kHealthRateBits[s] / 2 / kSampleRate);
        for (auto& channel : tracks_) {
            Track& t = channel[s];
            t.samplesPerBit = perBit;
            t.window = static_cast<int>(perBit * 0.75);
            t.halfWindow = t.window / 2.0;
            for (int o = 0; o < EyeStats::kOffsets; ++o)
                t.offsetBack[o] = o * perBit / 2;
            t.phaseToSamples = perBit / 65536;
        }
    }
}

void HealthMeter::ShareSums(int channel, const double* sums, const int64_t* taken) {
    Channel& c = channels_[channel];
    if (c.sharedTaken == taken)
        return;
    const int64_t now = Now(c);
    c.sharedSums = sums;
    c.sharedTaken = taken;
    if (taken != nullptr) {
        c.sharedOffset = now - *taken;
    } else {
        c.taken = now;
    }
    // The sums just taken up hold nothing of the bits on the way.
    for (Track& t : tracks_[channel])
        t.eye.Restart();
}

void HealthMeter::Advance(int channel, uint64_t samples) {
    Channel& c = channels_[channel];
    c.taken += static_cast<int64_t>(samples);
    c.bitsOnly = true;
    while (c.taken >= c.decayAt) {
        for (Track& t : tracks_[channel])
            t.toneRecent.Scale(kRecentDecay);
        c.decayAt += kSampleRate;
    }
}

void HealthMeter::OutsideLevel(int channel, double sumSquares, double peakSquare, uint64_t samples,
                               uint64_t clipped, double perSecond) {
    Channel& c = channels_[channel];
    c.levelRate = perSecond;
    c.samples += samples;
    c.clipped += clipped;
    c.sumSquares += sumSquares;
    c.windowSquares += sumSquares;
    c.windowSamples += samples;
    if (peakSquare > c.windowPeakSquare)
        c.windowPeakSquare = peakSquare;
    if (static_cast<double>(c.windowSamples) >= perSecond) {
        c.rmsDbfs = Dbfs(c.windowSquares / static_cast<double>(c.windowSamples));
        c.peakDbfs = Dbfs(c.windowPeakSquare);
        c.windowSquares = 0;
        c.windowSamples = 0;
        c.windowPeakSquare = 0;
    }
}

void HealthMeter::EndBuffer(int channel, int32_t peak) {
    Channel& c = channels_[channel];
    const int64_t now = Now(c);
    const uint64_t n = static_cast<uint64_t>(now - c.blockStart);
    if (n == 0)
        return;
    const double sq = static_cast<double>(c.blockSquares) / (kFullScale * kFullScale);
    c.samples += n;
    c.clipped += c.blockClipped;
    c.sumSquares += sq;
    c.windowSquares += sq;
    c.windowSamples += n;
    if (peak > c.windowPeak)
        c.windowPeak = peak;
    c.blockSquares = 0;
    c.blockClipped = 0;
    c.blockStart = now;
    while (now >= c.decayAt) {
        for (Track& t : tracks_[channel])
            t.recent.Scale(kRecentDecay);
        c.decayAt += kSampleRate;
    }
    if (c.windowSamples >= static_cast<uint64_t>(kSampleRate)) {
        c.rmsDbfs = Dbfs(c.windowSquares / static_cast<double>(c.windowSamples));
        c.peakDbfs = Dbfs((c.windowPeak / kFullScale) * (c.windowPeak / kFullScale));
        c.windowSquares = 0;
        c.windowSamples = 0;
        c.windowPeak = 0;
    }
}

namespace {

// Sum of squares and count of clipped samples of every `stride`-th sample (1 or 2). The
// meter runs on every buffer, so this is the one place worth vector code: eight samples at a
// time, squares summed in pairs (a pair of 16-bit squares fits 32 bits unsigned) and widened
// to 64 bits; with stride 2 the other channel's samples are masked out.
void SquaresAndClipped(const int16_t* samples, size_t count, size_t stride, int64_t& squares,
                       uint64_t& clipped) {
    uint64_t sq = 0;
    uint64_t clip = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i keep = stride == 1 ? _mm_set1_epi32(-1) : _mm_set1_epi32(0xFFFF);
    const __m128i high = _mm_set1_epi16(static_cast<int16_t>(HealthMeter::kClipLevel - 1));
    const __m128i low = _mm_set1_epi16(static_cast<int16_t>(-HealthMeter::kClipLevel + 1));
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    __m128i clips = zero;  // per lane at most count / 8 < 32768
    for (; i + 8 <= count && count <= 8 * 32767; i += 8) {
        const __m128i v =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i)), keep);
        const __m128i pairs = _mm_madd_epi16(v, v);
        sums = _mm_add_epi64(sums, _mm_unpacklo_epi32(pairs, zero));
        sums = _mm_add_epi64(sums, _mm_unpackhi_epi32(pairs, zero));
        clips =
            _mm_sub_epi16(clips, _mm_or_si128(_mm_cmpgt_epi16(v, high), _mm_cmplt_epi16(v, low)));
    }
    alignas(16) uint64_t s[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(s), sums);
    sq = s[0] + s[1];
    alignas(16) uint16_t c[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), clips);
    for (uint16_t n : c)
        clip += n;
#endif
    for (; i < count; i += stride) {
        const int32_t x = samples[i];
        sq += static_cast<uint64_t>(x * x);
        clip += (x >= HealthMeter::kClipLevel) | (x <= -HealthMeter::kClipLevel);
    }
    squares = static_cast<int64_t>(sq);
    clipped = clip;
}

}  // namespace

void HealthMeter::Levels(int channel, const int16_t* samples, size_t count, size_t stride) {
    int64_t squares = 0;
    uint64_t clipped = 0;
    SquaresAndClipped(samples, count, stride, squares, clipped);
    Channel& c = channels_[channel];
    c.blockSquares += squares;
    c.blockClipped += clipped;
}

void HealthMeter::Sums(int channel, const int16_t* samples, size_t count, size_t stride) {
    Channel& c = channels_[channel];
    if (c.sharedSums != nullptr)
        return;
    int64_t sum = c.sum;
    int64_t n = c.taken;
    for (size_t i = 0; i < count; i += stride) {
        sum += samples[i];
        c.sums[++n & (kOwnHistory - 1)] = sum;
    }
    c.sum = sum;
}

void HealthMeter::Tones(int channel, const int16_t* samples, size_t count, size_t stride,
                        uint8_t offRates) {
    Channel& c = channels_[channel];
    for (size_t i = 0; i < count; i += stride) {
        const double x = samples[i] / kFullScale;
        for (int s = 0; s < kHealthRates; ++s) {
            if (!(offRates & (1u << s)))
                continue;
            const double y = x + toneCoefficient_[s] * c.tone1[s] - c.tone2[s];
            c.tone2[s] = c.tone1[s];
            c.tone1[s] = y;
        }
        c.toneSquares += x * x;
        if (++c.toneSamples == kToneBlock)
            ToneBlock(c, channel);
    }
}

void HealthMeter::ToneBlock(Channel& c, int channel) {
    for (int s = 0; s < kHealthRates; ++s) {
        const double power = c.tone1[s] * c.tone1[s] + c.tone2[s] * c.tone2[s] -
                             toneCoefficient_[s] * c.tone1[s] * c.tone2[s];
        // Share of the block's power in the tone: 2|X|^2 / (N * sum of squares).
        const bool on =
            c.toneSquares > 1e-6 && 2 * power / (kToneBlock * c.toneSquares) > kToneShare;
        if (on && !c.toneOn[s])
            ++tracks_[channel][s].out.preambles;
        c.toneOn[s] = on;
        c.tone1[s] = c.tone2[s] = 0;
    }
    c.toneSquares = 0;
    c.toneSamples = 0;
}

bool HealthMeter::OtherRateReceiving(int channel, int slot) const {
    for (int s = 0; s < kHealthRates; ++s) {
        const Track& o = tracks_[channel][s];
        if (s != slot && o.synchronised && !o.foreign && o.lastWordTaken)
            return true;
    }
    return false;
}

void HealthMeter::StartReception(Track& t, const Channel& c, bool inverted) {
    t.lastWordTaken = false;
    // One transmitter speaks at a time: a sync word found inside another rate's transmission
    // (its bits read at the wrong rate) begins no transmission, and the decoder's state,
    // polarity and words over it say nothing about the signal.
    if (t.foreign) {
        t.fit.Clear();
        t.inPreambleFit = false;
        return;
    }
    // A transmitter sends binary 0 as the higher frequency, which a discriminator gives as
    // the positive level; the engine's polarity 0 reads the positive level as 1, so its
    // inverted polarity is the one as sent.
    t.out.polarity = inverted ? 0 : 1;
    // Bits from outside (an SDR channel's tone decisions) come as sent.
    if (c.bitsOnly)
        t.out.polarity = inverted ? 1 : 0;
    t.reception.Clear();
    t.pending.Clear();
    t.toneReception.Clear();
    // A sync word right after a preamble begins a transmission; so does one after a quiet
    // spell without a preamble (the receiver's squelch opened too late for it).
    const bool afterPreamble = t.run >= kPreambleBits ||
                               (t.lastRun >= kPreambleBits && t.index - t.runEnd <= kPreambleGap);
    const bool afterQuiet = t.syncAt < 0 || Now(c) - t.syncAt > kHold;
    if (afterPreamble || afterQuiet) {
        ++t.out.syncs;
        t.out.lastPreambleBits = afterPreamble ? (t.run >= kPreambleBits ? t.run : t.lastRun) : 0;
        if (t.out.lastPreambleBits < kFullPreamble)
            ++t.out.cutPreambles;
    }
    // The clock fit goes on from the preamble when there was one.
    if (!afterPreamble || !t.inPreambleFit)
        t.fit.Clear();
    t.inPreambleFit = false;
}

void HealthMeter::EndReception(Track& t) {
    t.lastWordTaken = false;
    if (t.foreign) {
        t.foreign = false;
        t.fit.Clear();
        return;
    }
    float snr = 0;
    if (t.reception.SnrDb(t.samplesPerBit / t.window, kCallMinBits, snr) ||
        t.toneReception.SnrDb(kToneMinBits, snr)) {
        t.out.hasCallSnr = true;
        t.out.callSnrDb = snr;
    }
    float ppm = 0;
    if (t.fit.Ppm(t.samplesPerBit, kClockMinBits, ppm)) {
        t.out.hasClock = true;
        t.out.clockPpm = ppm;
    }
    t.fit.Clear();
}

void HealthMeter::Bit(int channel, int slot, uint32_t bits, bool synchronised, bool inverted,
                      double late) {
    Track& t = tracks_[channel][slot];
    ++t.index;
    if (synchronised && !t.synchronised)
        t.foreign = OtherRateReceiving(channel, slot);
    MeasureBit(t, channel, Alternating(bits), synchronised, inverted, late);
    watched_[channel][slot] = t.run != 0 || t.synchronised || t.active;
}

void HealthMeter::MeasureBit(Track& t, int channel, bool alternating, bool synchronised,
                             bool inverted, double late) {
    Channel& c = channels_[channel];
    const int64_t now = Now(c);
    if (alternating) {
        if (++t.run == kPreambleBits) {
            ++t.out.preambles;
            if (!t.synchronised) {
                t.fit.Clear();
                t.inPreambleFit = true;
            }
        }
        if (t.run >= kPreambleBits) {
            t.preambleAt = now;
            t.active = true;
        }
    } else if (t.run != 0) {
        if (t.run >= kPreambleBits) {
            // The window lags the run by its length.
            t.lastRun = t.run + 16;
            t.runEnd = t.index;
        }
        t.run = 0;
    }

    if (synchronised && !t.synchronised) {
        StartReception(t, c, inverted);
    } else if (!synchronised && t.synchronised) {
        EndReception(t);
    }
    t.synchronised = synchronised;
    if (synchronised)
        t.syncAt = now;
    const double centre = static_cast<double>(now) - late;
    // Bits that come without samples have no time of their own to fit a clock to.
    if (((synchronised && !t.foreign) || t.inPreambleFit) && !c.bitsOnly)
        t.fit.Add(static_cast<double>(t.index), centre);

    // The bits are measured during a preamble and while synchronised; what follows a
    // preamble without a sync word may be noise already.
    const bool held = t.preambleAt >= 0 && now - t.preambleAt < kHold;
    if (!synchronised && t.run < kPreambleBits) {
        t.eye.Restart();
        if (held)
            return;
    }
    if (!synchronised && !held) {
        t.active = false;
        t.eye.Restart();
        if (t.inPreambleFit) {
            // A preamble that no sync word followed: its clock is the last one measured.
            float ppm = 0;
            if (t.fit.Ppm(t.samplesPerBit, kClockMinBits, ppm)) {
                t.out.hasClock = true;
                t.out.clockPpm = ppm;
            }
            t.fit.Clear();
            t.inPreambleFit = false;
        }
        return;
    }
    if (c.bitsOnly)
        return;
    // Integrals over the middle of the bit, and over the stretch half a bit earlier in case
    // the decoder's clock stands off the bit's middle.
    float integrals[EyeStats::kOffsets];
    for (int o = 0; o < EyeStats::kOffsets; ++o) {
        const double from = centre - t.offsetBack[o] - t.halfWindow;
        // `from` is far above zero: truncation rounds it.
        const int64_t start = static_cast<int64_t>(from + 0.5);
        const int64_t end = start + t.window;
        integrals[o] = static_cast<float>(SumBefore(c, end) - SumBefore(c, start));
    }
    int classes[EyeStats::kOffsets];
    float magnitudes[EyeStats::kOffsets];
    if (!t.eye.Push(integrals, classes, magnitudes))
        return;
    // While synchronised the bits wait for their codeword's verdict: the noise a decoder
    // reads after a transmission, until it gives up, is no part of the signal.
    EyeStats& into = synchronised ? t.pending : t.recent;
    for (int o = 0; o < EyeStats::kOffsets; ++o)
        into.Take(o, classes[o], magnitudes[o]);
}

void HealthMeter::Word(int channel, int slot, Codeword received, Codeword taken, bool ok) {
    Track& t = tracks_[channel][slot];
    if (t.foreign) {
        t.pending.Clear();
        return;
    }
    t.lastWordTaken = ok;
    ++t.out.codewords;
    if (!ok) {
        ++t.out.rejected;
        t.pending.Clear();
        return;
    }
    if (taken != received)
        ++t.out.corrected;
    if (channels_[channel].bitsOnly) {
        TakeTones(t, received, taken);
    } else if (std::popcount(taken ^ received) <= 1 && taken != 0 && taken != ~0u) {
        // Only words received with at most one wrong bit count toward the SNR: a slip of the bit
        // clock puts windows across bit edges and spoils several bits, and a word of all bits
        // alike is what a slicer holding its last level reads in silence. (Dropping every word
        // with a wrong bit would favour quiet stretches of noise near the decoding limit.)
        t.reception.Add(t.pending);
        t.recent.Add(t.pending);
    }
    t.pending.Clear();
    if (taken != kIdleCodeword)
        t.callWordAt = t.index;
}

void HealthMeter::TakeTones(Track& t, Codeword received, Codeword taken) {
    // The word's bits as the tones read (1: the lower tone stronger), first bit first; the
    // decoder's polarity is the one that makes them the bits it received.
    uint32_t read = 0;
    for (int i = 0; i < 32; ++i) {
        const int k = (t.toneHead + i) & 31;
        read = (read << 1) | (t.lower[k] > t.upper[k] ? 1u : 0u);
    }
    const uint32_t sent = std::popcount(read ^ received) > 16 ? ~taken : taken;
    // Only bits inside runs of three: the tone is steady across them, so neither the
    // transmitter's shaping of the transitions nor the bit clock takes from their energy.
    for (int i = 1; i < 31; ++i) {
        const uint32_t three = (sent >> (30 - i)) & 7u;
        if (three != 0 && three != 7)
            continue;
        const int k = (t.toneHead + i) & 31;
        const double magnitude = three != 0 ? t.lower[k] : t.upper[k];
        t.toneReception.Take(magnitude);
        t.toneRecent.Take(magnitude);
    }
}

void HealthMeter::FillRate(int channel, int slot, bool running, bool synchronised,
                           RateHealth& out) const {
    const Track& t = tracks_[channel][slot];
    const Channel& c = channels_[channel];
    out = t.out;
    // A decoder holding a sync word it found inside another rate's transmission is searching.
    synchronised = synchronised && !(t.synchronised && t.foreign);
    float snr = 0;
    out.hasRecentSnr =
        running && (c.bitsOnly ? t.toneRecent.SnrDb(kToneMinBits, snr)
                               : t.recent.SnrDb(t.samplesPerBit / t.window, kRecentMinBits, snr));
    out.recentSnrDb = out.hasRecentSnr ? snr : 0;
    if (!running) {
        out.state = DecoderState::kOff;
    } else if (synchronised) {
        out.state = t.index - t.callWordAt < 4 * 32 ? DecoderState::kReceiving
                                                    : DecoderState::kSynchronised;
    } else if (t.preambleAt >= 0 && Now(c) - t.preambleAt < kHold) {
        out.state = DecoderState::kPreamble;
    } else {
        out.state = DecoderState::kSearching;
    }
    // Without a finished reception, the clock of the preamble or reception going on.
    float ppm = 0;
    if ((synchronised || t.inPreambleFit) && t.fit.Ppm(t.samplesPerBit, kClockMinBits, ppm)) {
        out.hasClock = true;
        out.clockPpm = ppm;
    }
}

void HealthMeter::FillLevel(int channel, LevelHealth& out) const {
    const Channel& c = channels_[channel];
    out.samples = c.samples;
    out.clipped = c.clipped;
    out.sumSquares = c.sumSquares;
    out.rmsDbfs = c.rmsDbfs;
    out.peakDbfs = c.peakDbfs;
    // A run shorter than a second still has a level.
    if (static_cast<double>(c.samples) < c.levelRate && c.windowSamples > 0) {
        out.rmsDbfs = Dbfs(c.windowSquares / static_cast<double>(c.windowSamples));
        out.peakDbfs = c.bitsOnly ? Dbfs(c.windowPeakSquare)
                                  : Dbfs((c.windowPeak / kFullScale) * (c.windowPeak / kFullScale));
    }
}

}  // namespace varlo
