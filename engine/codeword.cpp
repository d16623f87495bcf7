// Codeword arithmetic; the syndrome table is built once by rule on first use.
#include "codeword.h"

#include <bit>

namespace varlo {
namespace {

// Remainder of the 31-bit polynomial `v` (bits 30..0) divided by the generator.
uint32_t Remainder31(uint32_t v) {
    // Works through the 21 information positions from bit 30 down to bit 10; where a bit is set,
    // the generator is XORed in shifted by 20 - k, so that its x^10 term cancels exactly that bit.
    for (int k = 0; k <= 20; ++k) {
        if (v & (1u << (30 - k))) {
            v ^= kGeneratorPolynomial << (20 - k);
        }
    }
    // After the last step, bits 30..10 are all zero, so the mask keeps the 10-bit remainder.
    return v & 0x3FFu;
}

std::array<uint16_t, 2048> BuildSyndromeTable() {
    std::array<uint16_t, 2048> table;
    // 0xFFFF means count 15 with both positions 63, so any syndrome not filled in below is
    // uncorrectable and has an empty mask.
    table.fill(0xFFFF);
    table[0] = 0xFFF0;
    for (uint32_t p = 0; p < 32; ++p) {
        // 0xFC01 sets the second position to 63 and the count to 1, and p goes into the
        // first-position field.
        table[ComputeSyndrome(1u << p)] = static_cast<uint16_t>(0xFC01 | p << 4);
    }
    for (uint32_t p = 0; p < 32; ++p) {
        for (uint32_t q = p + 1; q < 32; ++q) {
            table[ComputeSyndrome((1u << p) | (1u << q))] =
                static_cast<uint16_t>(q << 10 | p << 4 | 2);
        }
    }
    return table;
}

}  // namespace

Codeword EncodeCodeword(uint32_t info) {
    // Information bits 20..0 move to 30..10, the remainder fills 9..0, and the final shift leaves
    // bit 0 for a parity bit that makes the popcount even.
    const uint32_t v = (info & 0x1FFFFFu) << 10;
    const uint32_t w = v | Remainder31(v);
    const uint32_t parity = std::popcount(w) & 1u;
    return (w << 1) | parity;
}

uint32_t ComputeSyndrome(Codeword word) {
    // Dropping bit 0 leaves the 31-bit BCH polynomial; an odd popcount over all 32 bits sets bit
    // 10.
    const uint32_t remainder = Remainder31(word >> 1);
    const uint32_t parityFail = std::popcount(word) & 1u;
    return remainder | parityFail << 10;
}

const std::array<uint16_t, 2048>& SyndromeTable() {
    static const std::array<uint16_t, 2048> table = BuildSyndromeTable();
    return table;
}

bool CorrectCodeword(Codeword& word, uint8_t limit) {
    const uint16_t e = SyndromeTable()[ComputeSyndrome(word)];
    if ((e & 15u) > limit) {
        return false;
    }
    word ^= SyndromeErrorMask(e);
    return true;
}

bool IsValidCodeword(uint32_t value) {
    // Bits 31..11 are taken as the 21-bit information and re-encoded; any difference in check or
    // parity bits makes the result false.
    return EncodeCodeword(value >> 11) == value;
}

}  // namespace varlo
