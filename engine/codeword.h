// POCSAG codeword arithmetic: BCH(31,21) encoding with even parity, syndromes and the
// table-driven correction of up to two wrong bits. Pure functions, no state of their own;
// used by the synchroniser, the assembler, the encoder, the settings check and the driver.
#pragma once

#include <array>
#include <cstdint>

namespace varlo {

// A 32-bit codeword, bit 31 first on air:
//   31     flag (0 address, 1 message)
//   30..11 20 information bits (address: 18 address bits + 2 function bits)
//   10..1  BCH check bits
//   0      even parity over all 32 bits
using Codeword = uint32_t;

inline constexpr Codeword kIdleCodeword = 0x7A89C197u;
inline constexpr Codeword kDefaultSyncWord = 0x7CD215D8u;
inline constexpr uint32_t kGeneratorPolynomial = 0x769u;  // x^10+x^9+x^8+x^6+x^5+x^3+1

// Builds the codeword for a 21-bit information number (bit 20 = flag). Bits above 20 are
// ignored.
Codeword EncodeCodeword(uint32_t info);

// 11-bit syndrome: BCH remainder in bits 0..9, parity failure in bit 10.
uint32_t ComputeSyndrome(Codeword word);

// Entry per syndrome: bits 0..3 error count (15 = not correctable), bits 4..9 first wrong
// bit position, bits 10..15 second position, 63 = no position.
const std::array<uint16_t, 2048>& SyndromeTable();

// The wrong bits a syndrome table entry names, as a mask (0 when it names none).
inline uint32_t SyndromeErrorMask(uint16_t entry) {
    const uint32_t first = (entry >> 4) & 63u;
    const uint32_t second = (entry >> 10) & 63u;
    return (first != 63 ? 1u << first : 0u) ^ (second != 63 ? 1u << second : 0u);
}

// Corrects `word` in place when its error count is at most `limit` and returns true;
// otherwise leaves it untouched and returns false.
bool CorrectCodeword(Codeword& word, uint8_t limit);

// True when the check bits and the parity of `value` are exactly right.
bool IsValidCodeword(uint32_t value);

}  // namespace varlo
