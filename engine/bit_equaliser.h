// Adaptive filter for one bit: a weighted sum of the signal's integrals over quarter-bit bins
// from half a bit before the bit to half a bit after it. The weights are the least-squares
// fit to the bits of accepted codewords, so the filter matches whatever pulse the receiver
// delivers and takes off most of what neighbouring bits leak into the bit. Until enough words
// were accepted it is the plain integral over the bit. Plain data; no allocation.
#pragma once

#include <cstdint>

#include "codeword.h"

namespace varlo {

struct BitEqualiser {
    static constexpr int kBins = 8;  // quarter bits from -1/2 to +3/2 bit
    static constexpr int kOwn = 2;   // the bins that cover the bit itself: 2..5

    float weights[kBins] = {0, 0, 1, 1, 1, 1, 0, 0};
    double correlation[kBins][kBins] = {};  // decaying sums of bin products
    double towardBit[kBins] = {};           // ... and of bins times the bit sent
    uint8_t words = 0;                      // accepted words in the sums (counted up to a few)

    float Apply(const float bins[kBins]) const {
        float y = 0;
        for (int j = 0; j < kBins; ++j)
            y += weights[j] * bins[j];
        return y;
    }

    // `bins[i]` of the i-th bit of an accepted word, `word` as sent, `inverted` when the bins
    // read with the other polarity. Refits the weights once enough words are in.
    void Learn(const float bins[32][kBins], Codeword word, bool inverted);
};

}  // namespace varlo
