// Receive state of the enhanced demodulator: per channel the DC tracker and the running sum
// of the samples (the matched filter integrates over a bit as a difference of two sums), per
// (channel, bit rate) the bit timing, the signal and noise levels, the polarity found with the
// sync word and the soft values of the word being received. Plain data owned by the engine.
#pragma once

#include <cmath>
#include <cstdint>

#include "bit_equaliser.h"

namespace varlo {

struct SoftChannel {
    // Running sums kept: more than two and a half bit periods at 512 bit/s, a power of two.
    static constexpr int kHistory = 128;
    float dc = 0;                // tracked DC level of the input
    double sums[kHistory] = {};  // sums[n % kHistory]: sum of the DC-free samples before n
    int64_t taken = 0;           // samples taken so far
};

struct SoftDecoder {
    double nominal = 0;      // samples per bit at the nominal bit rate
    double period = 0;       // samples per bit as tracked (follows a transmitter's clock)
    double boundary = 0;     // time of the last bit boundary, in samples
    double next = 0;         // time of the next bit boundary
    double boundarySum = 0;  // running sum at the last boundary
    float lastIntegral = 0;  // the last bit's integral
    float amplitude = 0;     // mean magnitude of the bit integrals
    float m1 = 0.8f;         // mean magnitude of the normalised soft values
    float m2 = 1.0f;         // mean square of the normalised soft values
    float m4 = 3.0f;         // mean fourth power: with m2 the signal level and the noise
    uint8_t inverted = 0;    // polarity found with the sync word
    float recent[32] = {};   // LLRs of the last 32 bits, oldest at recentHead
    uint8_t recentHead = 0;
    uint32_t received = 0;   // hard decisions of the last 32 bits as received, newest at bit 0
    uint8_t failing = 0;     // no codeword accepted since the sync word or the last word failed
    uint8_t refusedRun = 0;  // words refused in a row
    bool heldBack = false;   // the sync word was found inside a faster transmission
    float word[32] = {};     // log-likelihood ratios of the word being received, first bit first

    // The newest bit waits one bit, so that its filter can take in the start of the next.
    double pendingEnd = 0;     // the time it ended
    double pendingPeriod = 0;  // its length
    bool pending = false;
    BitEqualiser equaliser;                    // the filter each bit is read through
    float bins[32][BitEqualiser::kBins] = {};  // its inputs for the word being received

    // Signal level and noise variance of the normalised soft values. From the second and
    // fourth moments (for a level a in Gaussian noise n: m4 = a^4 + 6 a^2 n + 3 n^2,
    // m2 = a^2 + n), so that noise without a signal gives a level near zero instead of
    // confident soft values. Noise clipped at the input's full scale has short tails, though:
    // its fourth moment is low, so the moments read the level high and the noise low, and
    // every soft value too sure. The spread of the magnitudes cannot understate the noise that
    // way; with Gaussian noise it reads lower than the moments, and they stand.
    void Levels(float& level, float& variance) const {
        const float fourth = 0.5f * (3.0f * m2 * m2 - m4);
        level = fourth > 0 ? std::sqrt(std::sqrt(fourth)) : 0.0f;
        variance = std::fmax(m2 - level * level, 0.01f * m2 + 1e-6f);
        const float spread = m2 - m1 * m1;
        if (variance < spread) {
            level = m1;
            variance = spread;
        }
    }

    void Start(double samplesPerBit) {
        // What the receiver does to a bit is kept across a restart.
        const BitEqualiser filter = equaliser;
        *this = SoftDecoder();
        nominal = period = samplesPerBit;
        next = samplesPerBit;
        equaliser = filter;
    }
};

}  // namespace varlo
