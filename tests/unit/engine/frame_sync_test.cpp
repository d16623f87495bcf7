// Frame synchroniser: sync search in both polarities, batch cutting, sync credit and the
// block limit, fed bit by bit.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "collector.h"

namespace varlo::test {
namespace {

void FeedWord(CEngine& e, RateDecoder& d, uint32_t w, bool invert = false) {
    for (int b = 31; b >= 0; --b)
        e.ShiftBit(d, static_cast<uint8_t>(((w >> b) & 1u) ^ invert));
}

std::vector<Codeword> Batch(uint32_t seed) {
    std::vector<Codeword> words;
    for (uint32_t i = 0; i < 16; ++i)
        words.push_back(EncodeCodeword((seed * 16 + i) | 0x100000));
    return words;
}

// Random bits that never hold the sync word: they end synchronisation quickly.
void FeedNoise(CEngine& e, RateDecoder& d, int bits) {
    std::mt19937 rng(3);
    for (int i = 0; i < bits; ++i)
        e.ShiftBit(d, static_cast<uint8_t>(rng() & 1u));
}

struct Fixture {
    Collector sink;
    CEngine engine{&sink};
    RateDecoder& d = engine.Decoder(0, 1);
    Fixture() { engine.correctionLimit = 2; }
};

TEST(FrameSync, TwoBatchesGiveOneBlockOfThirtyTwoWords) {
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted);
        Fixture f;
        for (int i = 0; i < 576; ++i)
            f.engine.ShiftBit(f.d, static_cast<uint8_t>((i & 1) ^ inverted));
        const auto b1 = Batch(1);
        const auto b2 = Batch(2);
        FeedWord(f.engine, f.d, kDefaultSyncWord, inverted);
        EXPECT_EQ(f.engine.polarity, inverted ? 1 : 0);
        EXPECT_EQ(f.d.syncCredit, 2);
        // From here on the polarity has been taken care of: feed the words as received.
        for (Codeword w : b1)
            FeedWord(f.engine, f.d, w, inverted);
        FeedWord(f.engine, f.d, kDefaultSyncWord, inverted);
        for (Codeword w : b2)
            FeedWord(f.engine, f.d, w, inverted);
        ASSERT_EQ(f.d.block.count, 32);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(f.d.block.codewords[i], b1[i]);
            EXPECT_EQ(f.d.block.codewords[16 + i], b2[i]);
        }
        EXPECT_EQ(f.sink.updates, 0);
        FeedNoise(f.engine, f.d, 2000);
        EXPECT_GE(f.sink.updates, 1);  // assembled once synchronisation was lost
        EXPECT_EQ(f.d.block.count, 0);
    }
}

TEST(FrameSync, SearchNeedsAnExactSyncWord) {
    Fixture f;
    FeedWord(f.engine, f.d, kDefaultSyncWord ^ 0x10);
    EXPECT_EQ(f.d.syncCredit, 0);
    FeedWord(f.engine, f.d, kDefaultSyncWord);
    EXPECT_EQ(f.d.syncCredit, 2);
}

TEST(FrameSync, DamagedSyncWordInsideARunCostsNothingWhenCorrectable) {
    for (uint8_t limit : {0, 2}) {
        Fixture f;
        f.engine.correctionLimit = limit;
        FeedWord(f.engine, f.d, kDefaultSyncWord);
        for (Codeword w : Batch(1))
            FeedWord(f.engine, f.d, w);
        FeedWord(f.engine, f.d, kDefaultSyncWord ^ 0x00100001u);
        // Without correction the damaged sync word is both uncorrectable and missing.
        EXPECT_EQ(f.d.syncCredit, limit == 2 ? 2 : 0) << int(limit);
    }
}

TEST(FrameSync, UncorrectableWordsCostCreditAndAreStored) {
    Fixture f;
    FeedWord(f.engine, f.d, kDefaultSyncWord);
    auto batch = Batch(1);
    batch[4] ^= 0x7;  // three wrong bits
    Codeword stored = batch[4];
    for (Codeword w : batch)
        FeedWord(f.engine, f.d, w);
    EXPECT_EQ(f.d.syncCredit, 1);
    EXPECT_EQ(f.d.block.codewords[4], stored);
    FeedWord(f.engine, f.d, kDefaultSyncWord);
    auto next = Batch(2);
    for (Codeword w : next)
        FeedWord(f.engine, f.d, w);
    EXPECT_EQ(f.d.block.count, 32);  // the next batch is still received
    next = Batch(3);
    next[0] ^= 0x7;
    FeedWord(f.engine, f.d, kDefaultSyncWord);
    FeedWord(f.engine, f.d, next[0]);
    EXPECT_EQ(f.d.syncCredit, 0);
    EXPECT_EQ(f.d.block.count, 33);  // the word that used up the credit is still stored
    f.engine.ShiftBit(f.d, 0);       // the first bit of the search assembles the block
    EXPECT_EQ(f.d.block.count, 0);
}

TEST(FrameSync, OneWrongBitIsAFaultWithoutCorrection) {
    Fixture f;
    f.engine.correctionLimit = 0;
    FeedWord(f.engine, f.d, kDefaultSyncWord);
    auto batch = Batch(1);
    batch[0] ^= 1u << 20;
    for (Codeword w : batch)
        FeedWord(f.engine, f.d, w);
    EXPECT_EQ(f.d.syncCredit, 1);
}

TEST(FrameSync, KeepsOnlyTheFirst2048Codewords) {
    Fixture f;
    FeedWord(f.engine, f.d, kDefaultSyncWord);
    for (int batch = 0; batch < 130; ++batch) {
        for (Codeword w : Batch(batch))
            FeedWord(f.engine, f.d, w);
        FeedWord(f.engine, f.d, kDefaultSyncWord);
    }
    EXPECT_EQ(f.d.block.count, 2048);
    EXPECT_EQ(f.d.block.codewords[2047], Batch(127)[15]);
    EXPECT_EQ(f.d.syncCredit, 2);
}

TEST(FrameSync, InvertedSyncOnOneDecoderFlipsTheSharedPolarity) {
    Fixture f;
    RateDecoder& other = f.engine.Decoder(0, 2);
    FeedWord(f.engine, other, ~kDefaultSyncWord);
    EXPECT_EQ(f.engine.polarity, 1);
    // The other decoder now sees every bit inverted.
    FeedWord(f.engine, f.d, kDefaultSyncWord, true);
    EXPECT_EQ(f.d.syncCredit, 2);
    EXPECT_EQ(f.engine.polarity, 1);
}

}  // namespace
}  // namespace varlo::test

namespace varlo::test {
namespace {

TEST(FrameSync, ComplementSeenByAnotherRateDoesNotInvertARunningReception) {
    Collector sink;
    CEngine engine(&sink);
    RateDecoder& running = engine.Decoder(0, 2);
    RateDecoder& other = engine.Decoder(0, 1);
    FeedWord(engine, running, kDefaultSyncWord);
    ASSERT_EQ(running.syncCredit, 2);
    FeedWord(engine, other, ~kDefaultSyncWord);
    EXPECT_EQ(engine.polarity, 0);
    EXPECT_EQ(other.syncCredit, 0);
    // The sync word itself is still taken by the other decoder.
    FeedWord(engine, other, kDefaultSyncWord);
    EXPECT_EQ(other.syncCredit, 2);
}

}  // namespace
}  // namespace varlo::test
