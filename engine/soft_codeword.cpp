// Chase decoding of one codeword. Every candidate comes from flipping a subset of the five
// least reliable bits and letting the two-bit table correct the rest; the candidate whose
// flipped bits weigh least wins, and it is vouched for by a lower bound on the weight of any
// other codeword (the code's distance is 6).
#include "soft_codeword.h"

#include <array>
#include <cmath>

namespace varlo {
namespace {

constexpr int kChaseBits = 5;
constexpr int kDistance = 6;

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

}  // namespace

bool DecodeSoftCodeword(const float llr[32], uint8_t limit, Codeword& word) {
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
    if (limit == 0) {
        if (syndrome != 0)
            return false;
        word = hard;
        return true;
    }

    // The least reliable positions, most doubtful first.
    int weakest[kChaseBits];
    int found = 0;
    for (int p = 0; p < 32; ++p) {
        int k = found < kChaseBits ? found++ : kChaseBits;
        if (k == kChaseBits && reliability[p] >= reliability[weakest[kChaseBits - 1]])
            continue;
        if (k == kChaseBits)
            k = kChaseBits - 1;
        while (k > 0 && reliability[weakest[k - 1]] > reliability[p]) {
            weakest[k] = weakest[k - 1];
            --k;
        }
        weakest[k] = p;
    }

    const auto& bitSyndromes = BitSyndromes();
    const auto& table = SyndromeTable();
    uint32_t bestErrors = 0;
    float bestWeight = INFINITY;
    for (uint32_t pattern = 0; pattern < (1u << kChaseBits); ++pattern) {
        uint32_t errors = 0;
        uint32_t s = syndrome;
        for (int k = 0; k < kChaseBits; ++k) {
            if (pattern & (1u << k)) {
                errors |= 1u << weakest[k];
                s ^= bitSyndromes[weakest[k]];
            }
        }
        const uint16_t e = table[s];
        if ((e & 15u) > 2)
            continue;
        errors ^= SyndromeErrorMask(e);
        float weight = 0;
        for (uint32_t rest = errors; rest != 0; rest &= rest - 1)
            weight += reliability[__builtin_ctz(rest)];
        if (weight < bestWeight) {
            bestWeight = weight;
            bestErrors = errors;
        }
    }
    if (bestWeight == INFINITY)
        return false;

    // Any other codeword differs from the chosen one in at least 6 positions, so it differs
    // from the hard decision in at least 6 - n of the positions the choice keeps: its weight
    // is at least the sum of that many smallest reliabilities there.
    const int flips = __builtin_popcount(bestErrors);
    const int needed = kDistance - flips;
    float bound = 0;
    if (needed > 0) {
        float smallest[kDistance];
        int n = 0;
        for (int p = 0; p < 32; ++p) {
            if (bestErrors & (1u << p))
                continue;
            const float r = reliability[p];
            int k = n < needed ? n++ : needed;
            if (k == needed && r >= smallest[needed - 1])
                continue;
            if (k == needed)
                k = needed - 1;
            while (k > 0 && smallest[k - 1] > r) {
                smallest[k] = smallest[k - 1];
                --k;
            }
            smallest[k] = r;
        }
        for (int k = 0; k < n; ++k)
            bound += smallest[k];
    }
    if (bestWeight > kSoftMaxWeight)
        return false;
    if (bound - bestWeight < kSoftMargin)
        return false;
    word = hard ^ bestErrors;
    return true;
}

}  // namespace varlo
