// Codeword arithmetic: reference words, the syndrome table and correction within a limit.
#include "codeword.h"

#include <gtest/gtest.h>

#include <set>

namespace varlo {
namespace {

// Each check pins the full 32-bit output for a given information field: the word's top 21 bits go
// in through a shift right by 11, and the encoder must rebuild the low 11 bits exactly. The last
// two inputs differ only in their lowest two information bits.
TEST(Codeword, ReferenceWords) {
    EXPECT_EQ(EncodeCodeword(0x7CD215D8u >> 11), 0x7CD215D8u);
    EXPECT_EQ(EncodeCodeword(kIdleCodeword >> 11), kIdleCodeword);
    EXPECT_EQ(EncodeCodeword(0x100000), 0x80000769u);
    EXPECT_EQ(EncodeCodeword((1234567u >> 3) << 2), 0x4B5A0780u);
    EXPECT_EQ(EncodeCodeword(((1234567u >> 3) << 2) | 3), 0x4B5A1A25u);
}

TEST(Codeword, EveryEncodedWordHasZeroSyndromeAndEvenParity) {
    // A step of 997 samples about 2100 of the 2^21 information values. Each value must encode to a
    // word with zero syndrome and an even count of set bits, and it must come back unchanged from
    // the top 21 bits.
    for (uint32_t info = 0; info < 0x200000; info += 997) {
        const Codeword w = EncodeCodeword(info);
        EXPECT_EQ(ComputeSyndrome(w), 0u) << info;
        EXPECT_EQ(__builtin_popcount(w) % 2, 0) << info;
        EXPECT_EQ(w >> 11, info);
    }
}

TEST(Codeword, AllZeroAndAllOnesAreValid) {
    // With correction off (0) and at limit 2 alike, a word that is already valid is accepted and
    // left as it is.
    for (uint8_t limit : {0, 2}) {
        Codeword zero = 0;
        Codeword ones = 0xFFFFFFFFu;
        EXPECT_TRUE(CorrectCodeword(zero, limit));
        EXPECT_TRUE(CorrectCodeword(ones, limit));
        EXPECT_EQ(zero, 0u);
        EXPECT_EQ(ones, 0xFFFFFFFFu);
    }
}

TEST(Codeword, ComplementOfAValidWordIsValid) {
    EXPECT_TRUE(IsValidCodeword(~kDefaultSyncWord));
    EXPECT_TRUE(IsValidCodeword(~kIdleCodeword));
}

TEST(Codeword, SingleBitChangeInvalidatesSyncAndIdle) {
    for (Codeword w : {kDefaultSyncWord, kIdleCodeword}) {
        EXPECT_TRUE(IsValidCodeword(w));
        for (int b = 0; b < 32; ++b)
            EXPECT_FALSE(IsValidCodeword(w ^ (1u << b))) << b;
    }
}

// Entry 0 is 0xFFF0. A single wrong bit p gives 0xFC01 | p << 4. Two wrong bits p < q give q << 10
// | p << 4 | 2, so p = 3 and q = 17 give 0x4432. Every other entry is 0xFFFF.
TEST(SyndromeTable, FollowsTheRule) {
    const auto& table = SyndromeTable();
    EXPECT_EQ(table[0], 0xFFF0);
    std::set<uint32_t> named;
    for (uint32_t p = 0; p < 32; ++p) {
        const uint32_t s = ComputeSyndrome(1u << p);
        EXPECT_EQ(table[s], 0xFC01 | p << 4);
        named.insert(s);
        for (uint32_t q = p + 1; q < 32; ++q) {
            const uint32_t s2 = ComputeSyndrome((1u << p) | (1u << q));
            EXPECT_EQ(table[s2], q << 10 | p << 4 | 2);
            named.insert(s2);
        }
    }
    // 32 single-bit syndromes plus 496 pairs make 528.
    EXPECT_EQ(named.size(), 528u);  // all distinct, and none is 0
    int uncorrectable = 0;
    for (uint16_t e : table)
        uncorrectable += e == 0xFFFF;
    // 1519 unnamed entries, plus the 528 named ones and entry 0, account for 2048 entries.
    EXPECT_EQ(uncorrectable, 1519);
}

// One case: the bit positions to flip, the correction limit, and whether correction is expected to
// succeed.
struct FlipCase {
    std::vector<int> bits;
    uint8_t limit;
    bool corrected;
};

class Correction : public ::testing::TestWithParam<FlipCase> {};

TEST_P(Correction, RestoresOrRejectsUntouched) {
    const FlipCase& c = GetParam();
    const Codeword original = EncodeCodeword(((1234567u >> 3) << 2) | 1);
    Codeword w = original;
    for (int b : c.bits)
        w ^= 1u << b;
    const Codeword received = w;
    EXPECT_EQ(CorrectCodeword(w, c.limit), c.corrected);
    // A rejected word must come back exactly as it was received, not partly altered.
    EXPECT_EQ(w, c.corrected ? original : received);
}

// {3, 17} passes at limit 2 but fails at limit 1, because the error count must not exceed the
// limit.
INSTANTIATE_TEST_SUITE_P(
    Flips, Correction,
    ::testing::Values(FlipCase{{}, 0, true}, FlipCase{{5}, 0, false}, FlipCase{{5}, 2, true},
                      FlipCase{{31}, 2, true},  // the flag bit: stays an address codeword
                      FlipCase{{0}, 2, true},   // the parity bit alone
                      FlipCase{{0, 31}, 2, true}, FlipCase{{3, 17}, 2, true},
                      FlipCase{{3, 17}, 1, false}, FlipCase{{12, 13}, 0, false}));

TEST(Codeword, ThreeBitErrorsAreRejectedOrMiscorrected) {
    // The arithmetic cannot tell a three-bit error from a one-bit error of another word:
    // either the word is rejected, or it becomes a different valid codeword.
    const Codeword original = EncodeCodeword(0x12345);
    int rejected = 0;
    // a runs 0, 3, ..., 30, giving 11 cases. The offsets 0, 7 and 19 modulo 32 always name three
    // distinct bits.
    for (int a = 0; a < 32; a += 3) {
        Codeword w = original ^ (1u << a) ^ (1u << ((a + 7) % 32)) ^ (1u << ((a + 19) % 32));
        if (CorrectCodeword(w, 2)) {
            EXPECT_NE(w, original);
            EXPECT_TRUE(IsValidCodeword(w));
        } else {
            ++rejected;
        }
    }
    EXPECT_GT(rejected, 0);
}

}  // namespace
}  // namespace varlo
