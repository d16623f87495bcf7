// Chase decoding of one codeword. Every candidate comes from flipping a subset of the least
// reliable bits and letting the two-bit table correct the rest; the candidate whose flipped
// bits weigh least wins. It is vouched for by its distance to the runner-up: the best other
// candidate found, or a lower bound on the weight of any codeword the search cannot reach.
#include "soft_codeword.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace varlo {
namespace {

constexpr int kChaseBits = 8;
constexpr int kDistance = 6;
// How much likelier, in log-likelihood units, an idle codeword is taken to be than any one
// other codeword: idle words fill most of a batch.
constexpr float kIdleBias = 6.0f;
// The margin an idle codeword chosen as the most likely needs.
constexpr float kIdleMargin = 2.0f;

// Syndrome of each single-bit pattern; syndromes add by XOR.
const std::array<uint32_t, 32>& BitSyndromes() {
    static const std::array<uint32_t, 32> table = [] {
        std::array<uint32_t, 32> t{};
        for (int p = 0; p < 32; ++p)
            t[p] = ComputeSyndrome(1u << p);
        return t;
    }();
    return table;
}

// Bit positions by reliability, least first (insertion sort of 32 entries).
void SortByReliability(const float reliability[32], int order[32]) {
    for (int p = 0; p < 32; ++p) {
        int k = p;
        while (k > 0 && reliability[order[k - 1]] > reliability[p]) {
            order[k] = order[k - 1];
            --k;
        }
        order[k] = p;
    }
}

// Lowest weight any codeword the search cannot reach may have. Such a codeword differs from
// the hard decision in at least three positions outside the weak bits (the table reaches two),
// and from the chosen codeword (`errors` turned) in at least six positions; the two differ
// in an even number of positions (every codeword has even parity). Sharing t of the chosen
// turns outside the weak bits counts toward the three, but each shared turn makes one more
// position necessary elsewhere; the cheapest choice of t is taken.
float UnreachedBound(const float reliability[32], const int order[32], uint32_t errors) {
    const int n = std::popcount(errors);
    // The chosen turns outside the weak bits, least reliable first (the table adds at most two).
    float shared[2] = {};
    int sharedCount = 0;
    for (int k = kChaseBits; k < 32 && sharedCount < 2; ++k) {
        if (errors & (1u << order[k]))
            shared[sharedCount++] = reliability[order[k]];
    }
    float best = INFINITY;
    float sharedWeight = 0;
    for (int t = 0; t <= sharedCount; ++t) {
        if (t > 0)
            sharedWeight += shared[t - 1];
        // Positions needed outside the chosen turns: three outside the weak bits less the
        // shared ones, and six apart from the choice; the parity of the total follows `n`.
        const int outside = 3 - t;
        int needed = std::max(kDistance - n + t, outside);
        if (((needed + t) & 1) != (n & 1))
            ++needed;
        uint32_t taken = errors;
        float weight = sharedWeight;
        int count = 0;
        for (int k = kChaseBits; k < 32 && count < outside; ++k) {
            if (taken & (1u << order[k]))
                continue;
            taken |= 1u << order[k];
            weight += reliability[order[k]];
            ++count;
        }
        for (int k = 0; k < 32 && count < needed; ++k) {
            if (taken & (1u << order[k]))
                continue;
            weight += reliability[order[k]];
            ++count;
        }
        best = std::fmin(best, weight);
    }
    return best;
}

}  // namespace

SoftDecision DecideSoftCodeword(const float llr[32], uint8_t limit) {
    SoftDecision d;
    // Bit position p (31 = first on air) of the hard decision and its reliability.
    uint32_t hard = 0;
    float reliability[32];
    for (int i = 0; i < 32; ++i) {
        const int p = 31 - i;
        if (llr[i] > 0)
            hard |= 1u << p;
        reliability[p] = std::fabs(llr[i]);
    }
    const uint32_t syndrome = ComputeSyndrome(hard);
    int order[32];
    SortByReliability(reliability, order);
    if (limit == 0) {
        // Only a word valid as received, and only when any other codeword would take six of
        // its bits turned.
        float apart = 0;
        for (int k = 0; k < kDistance; ++k)
            apart += reliability[order[k]];
        d.word = hard;
        d.margin = syndrome == 0 ? apart : 0.0f;
        d.accepted = syndrome == 0 && apart >= kSoftMargin;
        return d;
    }

    const auto& bitSyndromes = BitSyndromes();
    const auto& table = SyndromeTable();
    uint32_t bestErrors = 0;
    float bestWeight = INFINITY;
    uint32_t secondErrors = 0;
    float secondWeight = INFINITY;
    // Gray code order: each step flips one weak bit more or less than the step before.
    uint32_t flips = 0;
    uint32_t s = syndrome;
    for (uint32_t step = 0; step < (1u << kChaseBits); ++step) {
        if (step != 0) {
            const int k = __builtin_ctz(step);
            flips ^= 1u << order[k];
            s ^= bitSyndromes[order[k]];
        }
        const uint16_t e = table[s];
        if ((e & 15u) > 2)
            continue;
        const uint32_t errors = flips ^ SyndromeErrorMask(e);
        // The same codeword is reached from several flip patterns.
        if ((errors == bestErrors && bestWeight != INFINITY) ||
            (errors == secondErrors && secondWeight != INFINITY))
            continue;
        float weight = 0;
        for (uint32_t rest = errors; rest != 0; rest &= rest - 1)
            weight += reliability[__builtin_ctz(rest)];
        if (weight < bestWeight) {
            secondWeight = bestWeight;
            secondErrors = bestErrors;
            bestWeight = weight;
            bestErrors = errors;
        } else if (weight < secondWeight) {
            secondWeight = weight;
            secondErrors = errors;
        }
    }
    if (bestWeight == INFINITY)
        return d;

    const float unreached = UnreachedBound(reliability, order, bestErrors);
    float runnerUp = std::fmin(secondWeight, unreached);
    // Most words of a batch are idle: a choice that beats the idle codeword only narrowly is
    // more likely an idle word received with several wrong bits.
    const uint32_t idleErrors = hard ^ kIdleCodeword;
    if (bestErrors != idleErrors) {
        float idle = 0;
        for (uint32_t rest = idleErrors; rest != 0; rest &= rest - 1)
            idle += reliability[__builtin_ctz(rest)];
        runnerUp = std::fmin(runnerUp, idle - kIdleBias);
    }
    d.word = hard ^ bestErrors;
    d.weight = bestWeight;
    d.margin = runnerUp - bestWeight;
    // An idle word carries no call: taking one wrongly loses at most a word the margin would
    // have refused anyway, and taking it keeps the reception going through the idle words
    // ahead of a call.
    const float needed = bestErrors == idleErrors ? kIdleMargin : kSoftMargin;
    d.accepted = bestWeight <= kSoftMaxWeight && d.margin >= needed;
    return d;
}

bool DecodeSoftCodeword(const float llr[32], uint8_t limit, Codeword& word) {
    const SoftDecision d = DecideSoftCodeword(llr, limit);
    if (d.accepted)
        word = d.word;
    return d.accepted;
}

}  // namespace varlo
