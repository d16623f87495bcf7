// Receive side on an emulated port: bits on CTS/DSR at exact rates through the real interrupt
// timing, then codes 2 and 8.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "codeword.h"
#include "driver_rig.h"

namespace kvx::test {
namespace {

using varlo::EncodeCodeword;
// Sent before each batch of 16 codewords.
constexpr uint32_t kSync = 0x7CD215D8u;

// Distinct valid message codewords: number i in the information bits.
uint32_t Word(uint32_t i) {
    // Setting 0x100000 and keeping i in the low 20 bits gives distinct valid codewords for i below
    // 2^20.
    return EncodeCodeword(0x100000u | (i & 0xFFFFFu));
}

// Preamble, then `batches` batches of numbered codewords starting at `first`.
std::vector<uint8_t> Transmission(int batches, uint32_t first = 1, int preamble = 576) {
    std::vector<uint8_t> bits = Preamble(preamble);
    for (int b = 0; b < batches; ++b) {
        AppendWord(bits, kSync);
        for (int w = 0; w < 16; ++w) {
            AppendWord(bits, Word(first + 16 * b + w));
        }
    }
    return bits;
}

std::vector<uint8_t> Inverted(std::vector<uint8_t> bits) {
    for (uint8_t& b : bits) {
        b ^= 1;
    }
    return bits;
}

struct RateCase {
    uint16_t rate;
    bool automatic;
};

class ReceiveAtRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(ReceiveAtRate, BatchesArriveInOrderWithTheRateOfTheirSyncWord) {
    const RateCase c = GetParam();
    Rig rig;
    BitLine line;
    rig.platform.SetInput(0x3F8, &BitLine::Input, &line);
    // A rate of 0 selects automatic detection.
    rig.OpenReceive(c.automatic ? 0 : c.rate);
    const std::vector<uint8_t> bits = Transmission(3);
    // The quiet line first makes the receiver hunt, which starts the rate detection at 2400.
    const double end = line.AddBits(bits, 0.25, c.rate * 1.003, 0.05);
    // In the middle of the third batch the receiver is synchronised.
    rig.platform.RunUntil(end - 200.0 / c.rate);
    EXPECT_EQ(rig.Ask(KVX_REQ_SYNC_STATE), 2);
    // 100 periods of quiet exceeds the 47-period limit, so synchronisation has ended.
    rig.platform.RunUntil(end + 100.0 / c.rate);
    EXPECT_EQ(rig.Ask(KVX_REQ_SYNC_STATE), 0);
    const Rig::Block block = rig.Fetch();
    // Three batches of 16.
    ASSERT_EQ(block.count, 48);
    EXPECT_EQ(block.bitRate, c.rate);
    for (uint32_t i = 0; i < 48; ++i) {
        EXPECT_EQ(block.codewords[i], Word(1 + i)) << i;
    }
    // The first fetch removed all codewords, so the second finds none.
    EXPECT_EQ(rig.Fetch().count, 0);  // code 8 empties the buffer
}

INSTANTIATE_TEST_SUITE_P(Rates, ReceiveAtRate,
                         ::testing::Values(RateCase{512, false}, RateCase{1200, false},
                                           RateCase{2400, false}, RateCase{512, true},
                                           RateCase{1200, true}, RateCase{2400, true}),
                         [](const auto& info) {
                             return std::to_string(info.param.rate) +
                                    (info.param.automatic ? "Auto" : "Fixed");
                         });

struct LineCase {
    const char* name;
    uint16_t flags;  // bit 2 = DSR
    uint8_t lineMask;
    bool inverted;
    bool received;
};

class ReceiveLines : public ::testing::TestWithParam<LineCase> {};

// Both polarities must decode on the selected line.
TEST_P(ReceiveLines, SelectedLineInEitherPolarity) {
    const LineCase c = GetParam();
    Rig rig;
    BitLine line;
    line.mask = c.lineMask;
    rig.platform.SetInput(0x3F8, &BitLine::Input, &line);
    rig.OpenReceive(1200, 2, c.flags);
    std::vector<uint8_t> bits = Transmission(2);
    if (c.inverted) {
        bits = Inverted(bits);
    }
    const double end = line.AddBits(bits, 0.05, 1200);
    rig.platform.RunUntil(end + 0.2);
    const Rig::Block block = rig.Fetch();
    // A signal on the line that is not selected must yield nothing.
    if (!c.received) {
        EXPECT_EQ(block.count, 0);
        return;
    }
    ASSERT_EQ(block.count, 32);
    for (uint32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(block.codewords[i], Word(1 + i)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReceiveLines,
    ::testing::Values(LineCase{"Cts", 2, 0x10, false, true},
                      LineCase{"CtsInverted", 2, 0x10, true, true},
                      LineCase{"Dsr", 6, 0x20, false, true},
                      LineCase{"DsrInverted", 6, 0x20, true, true},
                      LineCase{"DsrSignalWhileCtsSelected", 2, 0x20, false, false},
                      LineCase{"CtsSignalWhileDsrSelected", 6, 0x10, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Interrupt intervals in UART clock cycles, from `from` on.
std::vector<int64_t> Intervals(const Rig& rig, double from) {
    std::vector<int64_t> out;
    for (size_t i = rig.FirstInterruptFrom(from); i + 1 < rig.interrupts.size(); ++i) {
        // The interval between consecutive interrupts, multiplied by the 1843200 Hz UART clock and
        // rounded. For example, four bits at 2400 bit/s are 4 × 768 = 3072 = 24 × 128 cycles.
        out.push_back(std::llround((rig.interrupts[i + 1] - rig.interrupts[i]) * 1843200));
    }
    return out;
}

bool Contains(const std::vector<int64_t>& v, int64_t x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

TEST(Receive, QuietLineEndsSyncAfter47BitPeriodsAndRestartsTheHunt) {
    Rig rig;
    BitLine line;
    rig.platform.SetInput(0x3F8, &BitLine::Input, &line);
    rig.OpenReceive(0);  // automatic
    std::vector<uint8_t> bits = Preamble(576);
    AppendWord(bits, kSync);
    AppendWord(bits, Word(5));
    const double rate = 1200;
    line.AddBits(bits, 0.25, rate);
    // The line then rests at its last level: all-equal words are valid, so only the missing
    // transitions can end the synchronisation.
    const double lastEdge = 0.25 + (bits.size() - 1) / rate;
    rig.platform.RunUntil(lastEdge + 45.0 / rate);
    EXPECT_EQ(rig.Ask(KVX_REQ_SYNC_STATE), 2);
    // At 45 periods the receiver is still synchronised, and no hunt-rate interval has appeared
    // yet.
    EXPECT_FALSE(Contains(Intervals(rig, lastEdge), 24 * 128));
    rig.platform.RunUntil(lastEdge + 49.0 / rate);
    EXPECT_EQ(rig.Ask(KVX_REQ_SYNC_STATE), 0);
    // The hunt runs at the 2400 bit/s hunt divisor (four bits at 2400).
    rig.platform.RunUntil(lastEdge + 49.0 / rate + 0.01);
    EXPECT_TRUE(Contains(Intervals(rig, lastEdge), 24 * 128));
}

class FasterAfterSlower : public ::testing::TestWithParam<double> {};

// A burst at 512 bit/s (noise that looks like it) leaves the detection at 512; a faster
// preamble right after it, with no quiet line between for a hunt, is still recognised.
TEST_P(FasterAfterSlower, PreambleIsRecognisedWithoutAQuietLineBetween) {
    const double rate = GetParam();
    Rig rig;
    BitLine line;
    rig.platform.SetInput(0x3F8, &BitLine::Input, &line);
    rig.OpenReceive(0);
    // Forty preamble bits at 512 bit/s, and the real transmission starting exactly where they end.
    double t = line.AddBits(Preamble(40), 0.25, 512);
    t = line.AddBits(Transmission(2), t, rate);
    rig.platform.RunUntil(t + 0.3);
    const Rig::Block block = rig.Fetch();
    ASSERT_EQ(block.count, 32);
    EXPECT_EQ(block.bitRate, rate);
    EXPECT_EQ(block.codewords[31], Word(32));
}

INSTANTIATE_TEST_SUITE_P(Rates, FasterAfterSlower, ::testing::Values(1200.0, 2400.0));

// Automatic rate on a constant line, before the 47-period hunt: 512 stays, 1200 moves to
// 2400 (a 2400 bit/s preamble sampled at 1200 looks constant).
TEST(Receive, ConstantLineAfterAPreambleKeeps512AndLeaves1200) {
    for (const double rate : {512.0, 1200.0}) {
        Rig rig;
        BitLine line;
        rig.platform.SetInput(0x3F8, &BitLine::Input, &line);
        rig.OpenReceive(0);
        const double end = line.AddBits(Preamble(64), 0.25, rate);
        line.SetLevel(end, 0);
        rig.platform.RunUntil(end + 40 / rate);
        // Only intervals from 12 bit periods after the preamble are examined.
        const auto intervals = Intervals(rig, end + 12 / rate);
        if (rate == 512) {
            EXPECT_TRUE(Contains(intervals, 14 * 128));
            EXPECT_FALSE(Contains(intervals, 3 * 128));
        } else {
            EXPECT_TRUE(Contains(intervals, 3 * 128));
            EXPECT_FALSE(Contains(intervals, 6 * 128));
        }
    }
}

TEST(Receive, AtFixedRateTheHuntKeepsItsRate) {
    Rig rig;
    BitLine line;
    rig.platform.SetInput(0x3F8, &BitLine::Input, &line);
    rig.OpenReceive(512);
    // With no edges, hunts repeat at the fixed rate. The 2400 bit/s hunt interval of 24 × 128
    // cycles must never appear.
    rig.platform.RunUntil(0.5);  // a constant line: a hunt every 47 bit periods
    const auto intervals = Intervals(rig, 0.01);
    EXPECT_TRUE(Contains(intervals, 112 * 128));
    EXPECT_TRUE(Contains(intervals, 14 * 128));
    EXPECT_FALSE(Contains(intervals, 24 * 128));
}

TEST(Receive, TwoUncorrectableCodewordsEndSyncAndAreStored) {
    Rig rig;
    BitLine line;
    rig.platform.SetInput(0x3F8, &BitLine::Input, &line);
    rig.OpenReceive(1200, 2);
    // Three wrong bits that no one- or two-bit pattern explains.
    const uint32_t bad1 = Word(3) ^ 0x00010111u;
    const uint32_t bad2 = Word(7) ^ 0x01100100u;
    uint32_t check = bad1;
    // Confirms that correction within a limit of 2 fails for both damaged words.
    ASSERT_FALSE(varlo::CorrectCodeword(check, 2));
    check = bad2;
    ASSERT_FALSE(varlo::CorrectCodeword(check, 2));
    std::vector<uint8_t> bits = Preamble(576);
    AppendWord(bits, kSync);
    for (uint32_t w = 1; w <= 16; ++w) {
        AppendWord(bits, w == 3 ? bad1 : w == 7 ? bad2 : Word(w));
    }
    const double rate = 1200;
    line.AddBits(bits, 0.05, rate);
    // Preamble 576 + sync 32 + seven words of 32 = 832 bits, about 0.743 s at 1200 bit/s.
    const double seventhEnd = 0.05 + (576 + 32 + 7 * 32) / rate;
    rig.platform.RunUntil(seventhEnd - 40 / rate);
    // After the first uncorrectable word the sync state drops to 1, not yet 0.
    EXPECT_EQ(rig.Ask(KVX_REQ_SYNC_STATE), 1);
    rig.platform.RunUntil(seventhEnd + 2 / rate);
    EXPECT_EQ(rig.Ask(KVX_REQ_SYNC_STATE), 0);
    rig.platform.RunUntil(seventhEnd + 0.5);
    const Rig::Block block = rig.Fetch();
    // The seven words up to the second bad one are stored, bad ones as received. Nothing after it
    // is stored.
    ASSERT_EQ(block.count, 7);
    EXPECT_EQ(block.codewords[2], bad1);
    EXPECT_EQ(block.codewords[6], bad2);
    EXPECT_EQ(block.codewords[3], Word(4));
}

TEST(Receive, WordInTheSyncPositionThatIsNotTheSyncWordEndsSyncAndIsNotStored) {
    Rig rig;
    BitLine line;
    rig.platform.SetInput(0x3F8, &BitLine::Input, &line);
    rig.OpenReceive(2400, 2);
    std::vector<uint8_t> bits = Transmission(1);
    AppendWord(bits, Word(999));  // where the second sync word belongs
    for (int w = 0; w < 16; ++w) {
        AppendWord(bits, Word(100 + w));
    }
    const double rate = 2400;
    line.AddBits(bits, 0.05, rate);
    // 576 preamble bits, 17 × 32 for the first batch and 32 for the wrong word give 1152 bits,
    // 0.48 s at 2400 bit/s.
    const double positionEnd = 0.05 + (576 + 17 * 32 + 32) / rate;
    rig.platform.RunUntil(positionEnd + 2 / rate);
    EXPECT_EQ(rig.Ask(KVX_REQ_SYNC_STATE), 0);
    rig.platform.RunUntil(positionEnd + 0.3);
    const Rig::Block block = rig.Fetch();
    // Only the first batch is stored; the wrong word and the 16 after it are not.
    ASSERT_EQ(block.count, 16);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(block.codewords[i], Word(1 + i));
    }
}

struct SyncErrorCase {
    uint16_t errorLimit;
    uint32_t flip;  // wrong bits in the second sync word
    uint16_t expected;
};

class DamagedSyncWord : public ::testing::TestWithParam<SyncErrorCase> {};

TEST_P(DamagedSyncWord, IsCorrectedBeforeTheComparisonWithinTheLimit) {
    const SyncErrorCase c = GetParam();
    Rig rig;
    BitLine line;
    rig.platform.SetInput(0x3F8, &BitLine::Input, &line);
    rig.OpenReceive(1200, c.errorLimit);
    std::vector<uint8_t> bits = Preamble(576);
    for (int b = 0; b < 2; ++b) {
        AppendWord(bits, b == 1 ? kSync ^ c.flip : kSync);
        for (int w = 0; w < 16; ++w) {
            AppendWord(bits, Word(1 + 16 * b + w));
        }
    }
    const double end = line.AddBits(bits, 0.05, 1200);
    rig.platform.RunUntil(end + 0.3);
    // With limit 2, one or two flipped bits in the second sync word are corrected, and both
    // batches arrive (32). With limit 0, one flipped bit rejects it, and only the first batch's 16
    // arrive.
    EXPECT_EQ(rig.Fetch().count, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Limits, DamagedSyncWord,
                         ::testing::Values(SyncErrorCase{2, 0x00000000u, 32},
                                           SyncErrorCase{2, 0x00100000u, 32},
                                           SyncErrorCase{2, 0x80000001u, 32},
                                           SyncErrorCase{0, 0x00100000u, 16},
                                           SyncErrorCase{0, 0x00000000u, 32}));

TEST(Receive, CodewordsBeyondTheBufferAreDroppedUntilTheFetch) {
    Rig rig;
    BitLine line;
    rig.platform.SetInput(0x3F8, &BitLine::Input, &line);
    rig.OpenReceive(2400, 2);
    // 1025 batches: 16400 codewords in one synchronisation.
    const double end = line.AddBits(Transmission(1025), 0.05, 2400);
    rig.platform.RunUntil(end + 0.2);
    const Rig::Block block = rig.Fetch();
    ASSERT_EQ(block.count, 16384);
    EXPECT_EQ(block.codewords[16383], Word(16384));
}

TEST(Receive, FetchAfterThePortWasReleasedAnswersAnEmptyBlock) {
    Rig rig;
    BitLine line;
    rig.platform.SetInput(0x3F8, &BitLine::Input, &line);
    rig.OpenReceive(1200, 2);
    const double end = line.AddBits(Transmission(1), 0.05, 1200);
    rig.platform.RunUntil(end + 0.2);
    // Opening with 0 releases the port and answers 0.
    ASSERT_EQ(rig.Ask(KVX_REQ_OPEN_PORT, Rig::U16(0)), 0);
    const Rig::Block block = rig.Fetch();
    EXPECT_EQ(block.count, 0);
    // The empty block still reports the last bit rate.
    EXPECT_EQ(block.bitRate, 1200);
}

TEST(Receive, ConfigurationKeepsTheReceiveState) {
    Rig rig;
    BitLine line;
    rig.platform.SetInput(0x3F8, &BitLine::Input, &line);
    rig.OpenReceive(1200, 2);
    const double end = line.AddBits(Transmission(2), 0.05, 1200);
    rig.platform.RunUntil(end - 100.0 / 1200);
    // The configure request comes 100 bit periods before the end; both batches still arrive in
    // full.
    rig.Configure(1200);  // code 7 mid-reception
    rig.platform.RunUntil(end + 0.2);
    EXPECT_EQ(rig.Fetch().count, 32);
}

// Codewords appended while the program fetches from another thread are never lost: each
// fetch takes what is there and the count starts again from exactly that point.
TEST(Receive, FetchesFromAnotherThreadLoseNoCodeword) {
    Rig rig;
    BitLine line;
    rig.platform.SetInput(0x3F8, &BitLine::Input, &line);
    rig.OpenReceive(2400, 2);
    const double end = line.AddBits(Transmission(120), 0.05, 2400);
    std::atomic<bool> done{false};
    std::vector<uint32_t> received;
    std::thread program([&] {
        while (!done.load()) {
            const Rig::Block b = rig.Fetch();
            received.insert(received.end(), b.codewords.begin(), b.codewords.end());
        }
    });
    // Emulated time advances in 1 ms steps while the other thread keeps fetching.
    for (double t = 0; t < end + 0.2; t += 0.001) {
        rig.platform.RunUntil(t);
    }
    done = true;
    program.join();
    const Rig::Block last = rig.Fetch();
    received.insert(received.end(), last.codewords.begin(), last.codewords.end());
    // All 1920 codewords, in order and without gaps or repeats across the fetch boundaries.
    ASSERT_EQ(received.size(), 120u * 16);
    for (uint32_t i = 0; i < received.size(); ++i) {
        ASSERT_EQ(received[i], Word(1 + i)) << i;
    }
}

TEST(Receive, SpeakerFollowsTheLineWhenMonitoring) {
    Rig rig;
    BitLine line;
    rig.platform.SetInput(0x3F8, &BitLine::Input, &line);
    ASSERT_EQ(rig.Ask(KVX_REQ_PORT_SETUP, Rig::PortSetup(0x3F8, 4, 2)), 1);
    ASSERT_EQ(rig.Ask(KVX_REQ_OPEN_PORT, Rig::U16(1)), 1);
    rig.Configure(1200, 20, 2, 1);
    std::vector<uint8_t> none;
    ASSERT_EQ(rig.Request(KVX_REQ_START_RECEIVE, {}, none), 0u);
    // With monitoring on, the speaker sounds at the clock divided by the divisor 1193180 / 40000
    // before any edge.
    EXPECT_EQ(rig.platform.SpeakerHz(), 1193180u / (1193180u / 40000u));
    line.SetLevel(0.05, 1);
    rig.platform.RunUntil(0.1);
    // A high line sets the divisor to 1193180 cut to 16 bits, and a low line silences the speaker.
    EXPECT_EQ(rig.platform.SpeakerHz(), 1193180u / (1193180u & 0xFFFFu));
    line.SetLevel(0.15, 0);
    rig.platform.RunUntil(0.2);
    EXPECT_EQ(rig.platform.SpeakerHz(), 0u);
    line.SetLevel(0.25, 1);
    rig.platform.RunUntil(0.3);
    ASSERT_NE(rig.platform.SpeakerHz(), 0u);
    // Reconfiguring with monitor 0 silences the speaker at once, without waiting for an edge.
    rig.Configure(1200);  // monitoring off silences it
    EXPECT_EQ(rig.platform.SpeakerHz(), 0u);
}

}  // namespace
}  // namespace kvx::test
