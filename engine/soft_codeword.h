// Soft-decision decoding of one codeword: Chase decoding over the least reliable bits with
// the table-driven two-bit correction, accepting a codeword only when no other codeword comes
// close. Pure functions; used by the enhanced demodulator's synchroniser, on its thread.
#pragma once

#include <cstdint>

#include "codeword.h"

namespace varlo {

// Stored in place of a word the soft decoder rejects: three bits away from the all-zero
// codeword, so no codeword lies within two bits of it and every later correction refuses it.
inline constexpr Codeword kRejectedWord = 0x00000007u;

// The least margin, in log-likelihood units, between the chosen codeword and any other
// codeword for the choice to be accepted (55 to 1 at 4 by the estimated noise, which errs on
// the safe side; at 2 the noise ladder starts to show codewords taken for others).
inline constexpr float kSoftMargin = 4.0f;
// The most the bits a correction flips may weigh together: errors that sure are not noise
// (about 1 in 3000 at 8).
inline constexpr float kSoftMaxWeight = 8.0f;

// `llr[i]` is the log-likelihood ratio of the i-th bit on air (i = 0 is bit 31): positive
// means 1, its magnitude how sure. With `limit` 0 only a word that is valid as received is
// accepted; otherwise the most likely codeword within reach is accepted when every other
// codeword is at least `kSoftMargin` less likely. True: `word` holds the codeword.
bool DecodeSoftCodeword(const float llr[32], uint8_t limit, Codeword& word);

}  // namespace varlo
