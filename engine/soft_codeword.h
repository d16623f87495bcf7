// Soft-decision decoding of one codeword: Chase decoding over the eight least reliable bits
// with the table-driven two-bit correction, accepting a codeword only when no other codeword
// comes close. Pure functions; used by the enhanced demodulator's synchroniser, on its thread.
#pragma once

#include <cstdint>

#include "codeword.h"

namespace varlo {

// Stored in place of a word the soft decoder rejects: three bits away from the all-zero
// codeword, so no codeword lies within two bits of it and every later correction refuses it.
inline constexpr Codeword kRejectedWord = 0x00000007u;

// The least margin, in log-likelihood units, between the chosen codeword and the runner-up
// for the choice to be accepted. With exact log-likelihood ratios about 1 in 200,000 words
// accepted at 2 dB Es/N0 is wrong at 8 (1 in 14,000 at 6). At 6 the calls made up on the noise
// ladder and in the tests came from two sources the decoder now refuses apart: idle words
// received with several wrong bits (the idle codeword counts as likelier than any other), and
// a faster transmission read at a slower rate (the demodulator refuses those words).
inline constexpr float kSoftMargin = 6.0f;
// The most the bits a correction flips may weigh together: errors that sure are not noise.
// At the weakest signals decoded the right codeword often lies 8 to 10 away (a few wrong bits
// that seemed sure); the margin still guards the choice.
inline constexpr float kSoftMaxWeight = 10.0f;

struct SoftDecision {
    bool accepted = false;
    Codeword word = 0;  // the most likely codeword found (the hard decision without one)
    float weight = 0;   // summed reliability of the bits it flips
    float margin = 0;   // weight of the runner-up (or a bound on it) minus `weight`
};

// `llr[i]` is the log-likelihood ratio of the i-th bit on air (i = 0 is bit 31): positive
// means 1, its magnitude how sure. With `limit` 0 only a word that is valid as received is
// accepted, and only when the six least reliable bits weigh at least `kSoftMargin`; otherwise the
// most likely codeword within reach is accepted when its flipped bits weigh at most
// `kSoftMaxWeight` and every other codeword is at least `kSoftMargin` less likely (an idle
// codeword needs less: see the source).
SoftDecision DecideSoftCodeword(const float llr[32], uint8_t limit);

// The same as a yes/no: true and `word` set when the decision is accepted.
bool DecodeSoftCodeword(const float llr[32], uint8_t limit, Codeword& word);

}  // namespace varlo
