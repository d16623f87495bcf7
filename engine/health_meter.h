// The health meter: measures what the sound decoders hear while they decode. The demodulators
// hand it every sample (a running sum), every buffer (levels, and the preamble tones of the
// rates that are switched off), every bit a decoder clocks out, every codeword of a batch and
// the calls assembled. Owned by the engine; engine thread only; nothing allocated.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "codeword.h"
#include "decoder_health.h"
#include "eye_stats.h"
#include "tone_stats.h"

namespace varlo {

// Least-squares line through (bit number, time of the bit): its slope is the sender's bit
// period in samples.
struct ClockFit {
    double n = 0, sk = 0, st = 0, skk = 0, skt = 0;
    double k0 = 0, t0 = 0;  // origin, so the sums stay small

    void Clear() { *this = ClockFit(); }
    void Add(double k, double t) {
        if (n == 0) {
            k0 = k;
            t0 = t;
        }
        k -= k0;
        t -= t0;
        n += 1;
        sk += k;
        st += t;
        skk += k * k;
        skt += k * t;
    }
    // Parts per million the bit rate is above `samplesPerBit`; false with too few bits.
    bool Ppm(double samplesPerBit, double minBits, float& ppm) const;
};

class HealthMeter {
  public:
    static constexpr int kHistory = 128;  // running sums kept: two bits at 512 bit/s and more
    // Running sums the meter keeps itself: a buffer's are taken ahead, before its samples are
    // demodulated, so the history behind the newest sample is still kHistory at the end.
    static constexpr int kOwnHistory = 4096;
    static constexpr int kSampleRate = 11025;
    static constexpr double kRecentDecay = 0.7;  // per second: the recent SNR spans seconds

    HealthMeter();

    static constexpr int32_t kClipLevel = 32440;  // 99 % of full scale

    // Every sample of a channel, before the decoders see it: the meter's time. (The sums of
    // the samples were taken with their buffer, see Sums.)
    void Sample(int channel) { ++channels_[channel].taken; }
    // Before a buffer's samples of one channel are demodulated (every `stride`-th of `count`
    // values, `stride` 1 or 2, at most 2048 of them): their running sums, which a loop of
    // its own takes cheaper than a step per sample. Nothing to do while the sums are shared.
    void Sums(int channel, const int16_t* samples, size_t count, size_t stride);
    // The running sums of a channel are kept by the enhanced demodulator too (of the samples
    // less their DC, in a ring of the same length, with its own count of samples): while it
    // runs the meter reads them instead of keeping its own, and Sample is not called. Null
    // pointers hand the sums back to the meter. The meter's time goes on without a jump.
    void ShareSums(int channel, const double* sums, const int64_t* taken);

    // Time passing on a channel whose bits come from outside (an SDR channel): there are no
    // samples, so its bits are measured by the tone magnitudes BitTones hands over.
    void Advance(int channel, uint64_t samples);
    // The magnitudes of the two tones over the next bit of (`channel`, `slot`) that comes from
    // outside (see SoftBitSink::SoftBit): the last word's are kept, and those of a word the
    // decoder accepts give the Eb/N0.
    void BitTones(int channel, int slot, float upper, float lower) {
        Track& t = tracks_[channel][slot];
        t.upper[t.toneHead] = upper;
        t.lower[t.toneHead] = lower;
        t.toneHead = (t.toneHead + 1) & 31;
    }
    // The level of a channel whose samples the meter does not see (an SDR channel): over
    // `samples` input samples (`perSecond` of them a second), `clipped` of them at full scale,
    // the channel's power times `samples` and its peak power, in full-scale units.
    void OutsideLevel(int channel, double sumSquares, double peakSquare, uint64_t samples,
                      uint64_t clipped, double perSecond);
    // The levels of a buffer's samples of one channel (every `stride`-th of `count` values,
    // `stride` 1 or 2), in a pass of their own that the compiler can vectorise.
    void Levels(int channel, const int16_t* samples, size_t count, size_t stride);
    // After a buffer: the channel's peak magnitude in it.
    void EndBuffer(int channel, int32_t peak);
    // A buffer's samples of one channel (every `stride`-th of `count` values), listened to
    // for the preamble tones of the rates switched off (a bit per rate slot in `offRates`).
    void Tones(int channel, const int16_t* samples, size_t count, size_t stride, uint8_t offRates);

    // Whether a bit clocked out by the decoder of (`channel`, `slot`) is to be measured:
    // `bits` are the decoder's last bits with this one at bit 0 (a constant polarity does not
    // matter here), `synchronised` whether the decoder held synchronisation before it. With
    // no preamble and no synchronisation around, this is all a bit costs.
    bool Wants(int channel, int slot, uint32_t bits, bool synchronised) const {
        return Alternating(bits) | synchronised | watched_[channel][slot];
    }
    // A bit Wants took: `inverted` the polarity in use, `late` how many samples before the
    // newest one the middle of a bit lies (of this bit or the one before; at least half a bit).
    void Bit(int channel, int slot, uint32_t bits, bool synchronised, bool inverted, double late);
    // Preamble: of the last sixteen bits, each differs from the one before, two wrong bits
    // forgiven (noise on a weak signal).
    static bool Alternating(uint32_t bits) {
        uint32_t same = ~(bits ^ (bits >> 1)) & 0xFFFFu;
        same &= same - 1;
        same &= same - 1;
        return same == 0;
    }
    // A codeword of a batch as `received`, and as the decoder took it (`ok`) or refused it.
    void Word(int channel, int slot, Codeword received, Codeword taken, bool ok);
    void Calls(int channel, int slot, uint32_t count) { tracks_[channel][slot].out.calls += count; }

    // Fills the figures of one decoder; `running` and `synchronised` are its state now.
    void FillRate(int channel, int slot, bool running, bool synchronised, RateHealth& out) const;
    void FillLevel(int channel, LevelHealth& out) const;

    // Samples a classic decoder's clock of `slot` takes for `phase` (1/65536 bit).
    double PhaseToSamples(int slot, int32_t phase) const {
        return phase * tracks_[0][slot].phaseToSamples;
    }
    double SamplesPerBit(int slot) const { return tracks_[0][slot].samplesPerBit; }

    static int SlotOfRate(uint32_t bitRate) { return bitRate == 512 ? 0 : bitRate == 1200 ? 1 : 2; }

  private:
    struct Channel {
        int64_t sum = 0;
        int64_t sums[kOwnHistory] = {};  // sums[n % kOwnHistory]: sum of the samples before n
        int64_t taken = 0;
        int64_t decayAt = kSampleRate;       // time the recent figures are next weighed down
        const double* sharedSums = nullptr;  // see ShareSums
        const int64_t* sharedTaken = nullptr;
        int64_t sharedOffset = 0;  // this meter's time less the shared count of samples
        bool bitsOnly = false;     // the bits come from outside, with no samples to measure
        // Levels.
        int64_t blockSquares = 0;  // of the buffer going on
        uint64_t blockClipped = 0;
        int64_t blockStart = 0;  // `taken` at its start
        uint64_t samples = 0;
        uint64_t clipped = 0;
        double sumSquares = 0;
        double windowSquares = 0;
        uint64_t windowSamples = 0;
        int32_t windowPeak = 0;
        double windowPeakSquare = 0;     // of a channel whose level comes from outside
        double levelRate = kSampleRate;  // samples a second in the level's counts
        float rmsDbfs = -120;
        float peakDbfs = -120;
        // Preamble tones of switched-off rates (Goertzel over blocks).
        double tone1[kHealthRates] = {};
        double tone2[kHealthRates] = {};
        double toneSquares = 0;
        int toneSamples = 0;
        bool toneOn[kHealthRates] = {};
    };

    struct Track {
        double samplesPerBit = 0;
        int window = 0;  // integration window, samples: the middle three quarters of a bit
        double halfWindow = 0;
        double offsetBack[EyeStats::kOffsets] = {};  // how far before the middle each offset is
        double phaseToSamples = 0;  // a classic decoder's phase unit (1/65536 bit) in samples
        EyeTrack eye;
        EyeStats reception;
        EyeStats recent;
        EyeStats pending;    // bits of the codeword being received, until it is accepted
        ClockFit fit;        // over the reception, or the preamble when not synchronised
        uint64_t index = 0;  // bits measured so far (all bits while watched)
        uint32_t run = 0;    // bits of the alternating run going on
        uint32_t lastRun = 0;
        uint64_t runEnd = 0;      // bit index where the last long run ended
        int64_t preambleAt = -1;  // sample time the preamble was last heard
        int64_t syncAt = -1;      // sample time of the last bit received synchronised
        uint64_t callWordAt = 0;  // bit index of the last codeword of a call
        bool synchronised = false;
        // The reception began while another rate's decoder was taking the words of a
        // transmission: it reads that signal at the wrong rate, and nothing it does counts.
        bool foreign = false;
        bool lastWordTaken = false;  // of the reception going on
        bool inPreambleFit = false;
        bool active = false;  // a preamble was heard lately: its bits are measured
        RateHealth out;       // counters and the figures of the last reception
        // Bits from outside: the tone magnitudes of the last 32 bits, the oldest at toneHead,
        // and those of the accepted words over the reception and the last seconds.
        float upper[32] = {};
        float lower[32] = {};
        uint8_t toneHead = 0;
        ToneStats toneReception;
        ToneStats toneRecent;
    };

    static int64_t Now(const Channel& c) {
        return c.sharedTaken != nullptr ? *c.sharedTaken + c.sharedOffset : c.taken;
    }
    // Sum of the samples before sample `n`.
    static double SumBefore(const Channel& c, int64_t n) {
        return c.sharedSums != nullptr ? c.sharedSums[(n - c.sharedOffset) & (kHistory - 1)]
                                       : static_cast<double>(c.sums[n & (kOwnHistory - 1)]);
    }

    void MeasureBit(Track& t, int channel, bool alternating, bool synchronised, bool inverted,
                    double late);
    void EndReception(Track& t);
    // Whether a decoder of another rate slot than `slot` on `channel` is receiving and took
    // its last word.
    bool OtherRateReceiving(int channel, int slot) const;
    void StartReception(Track& t, const Channel& c, bool inverted);
    void TakeTones(Track& t, Codeword received, Codeword taken);
    void ToneBlock(Channel& c, int channel);

    Channel channels_[kHealthChannels];
    Track tracks_[kHealthChannels][kHealthRates];
    // A run, a reception or a preamble lately: every bit of the track is measured.
    bool watched_[kHealthChannels][kHealthRates] = {};
    double toneCoefficient_[kHealthRates] = {};
};

}  // namespace varlo
