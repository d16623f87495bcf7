// Transmit side on an emulated port: the DTR and RTS lines as recorded with their times,
// against the reference framing of a packet.
#include <gtest/gtest.h>

#include "air_frame.h"
#include "codeword.h"
#include "driver_rig.h"

namespace kvx::test {
namespace {

// The sync word follows the preamble, both in the reference framing and on the line.
constexpr uint32_t kSync = 0x7CD215D8u;

// Cycles of the 1.8432 MHz UART clock per transmitted bit.
double BitSeconds(uint32_t rate) {
    // At 1200 bit/s, 12*16*8 = 1536 cycles give 1536/1843200 s, exactly 1/1200 s. At 2400 bit/s,
    // 768 cycles give 1/2400 s. Any other rate, 0 and 4800 included, gets 25*16*9 = 3600 cycles,
    // which is 1/512 s.
    const double cycles = rate == 2400 ? 6 * 16 * 8 : rate == 1200 ? 12 * 16 * 8 : 25 * 16 * 9;
    return cycles / 1843200.0;
}

std::vector<uint32_t> SomeCodewords() {
    // The 320 words share one value except a few positions, so a word sent in the wrong slot would
    // change the expected bits.
    std::vector<uint32_t> words(320, 0x7A89C197u);
    words[14] = 0x4B5A0780u;
    words[15] = 0xC261572Cu;
    words[16] = varlo::EncodeCodeword(0x1ABCDEu);
    words[319] = varlo::EncodeCodeword(0x012345u);
    return words;
}

varlo::TransmitPacket ToPacket(const std::vector<uint32_t>& words, uint32_t rate) {
    varlo::TransmitPacket p;
    // Exactly 320 words are copied, so `words` must hold at least 320.
    for (size_t i = 0; i < 320; ++i) {
        p.codewords[i] = words[i];
    }
    p.bitRate = rate;
    return p;
}

// The MCR value in force at time t.
uint8_t McrAt(const Rig& rig, double t) {
    // The loop assumes mcrTrace is in time order. It returns the last value recorded at or before
    // t, and 0 before the first entry.
    uint8_t mcr = 0;
    for (const auto& [time, value] : rig.mcrTrace) {
        if (time > t) {
            break;
        }
        mcr = value;
    }
    return mcr;
}

// txinv inverts the DTR data and pttinv inverts RTS as PTT. The two are passed as one flag word,
// pttinv << 1 | txinv; for example, txinv 1 and pttinv 1 give 3.
struct TxCase {
    uint32_t rate;
    uint16_t txinv;
    uint16_t pttinv;
    uint16_t txDelay;
};

class TransmitPacketOnAir : public ::testing::TestWithParam<TxCase> {};

TEST_P(TransmitPacketOnAir, BitsPttAndEndFollowTheFraming) {
    const TxCase c = GetParam();
    Rig rig;
    rig.OpenReceive(1200, 2, static_cast<uint16_t>(c.pttinv << 1 | c.txinv));
    std::vector<uint8_t> none;
    rig.Configure(1200, c.txDelay, static_cast<uint16_t>(c.pttinv << 1 | c.txinv));
    rig.platform.RunUntil(0.01);
    const auto words = SomeCodewords();
    const double requested = rig.platform.Now();
    ASSERT_EQ(rig.Ask(KVX_REQ_START_TRANSMIT, rig.Packet(words, c.rate)), 1);
    EXPECT_EQ(rig.Ask(KVX_REQ_PTT_STATE), 1);

    std::vector<uint8_t> expected;
    varlo::AppendAirBits(ToPacket(words, c.rate), kSync, c.txDelay, expected);
    // Preamble bits are 576 + 2 * (rate / 200) * txDelay, using integer division. At 1200 with
    // delay 20 this is 576 + 2*6*20 = 816. At 512 with delay 500 it is 576 + 2*2*500 = 2576. At
    // rate 0 it is just 576.
    const int preamble = 576 + 2 * static_cast<int>(c.rate / 200) * c.txDelay;
    ASSERT_EQ(expected.size(), static_cast<size_t>(preamble + 10880));

    const double bit = BitSeconds(c.rate);
    const double n = static_cast<double>(expected.size());
    // Running 120 bit periods past the last bit covers the 100-bit PTT tail plus a margin.
    rig.platform.RunUntil(requested + (n + 120) * bit);
    // Bit k goes out at the k-th transmit interrupt; those come exactly one bit apart.
    const size_t first = rig.FirstInterruptFrom(requested);
    // Bits 0 to n-1 plus the 101 interrupts of the tail must all have been recorded before they
    // are indexed.
    ASSERT_GT(rig.interrupts.size(), first + expected.size() + 101);
    const double t0 = rig.interrupts[first];
    for (size_t k = 1; k < expected.size() + 101; ++k) {
        ASSERT_NEAR(rig.interrupts[first + k] - t0, k * bit, 1e-9) << k;
    }
    size_t wrong = 0;
    for (size_t k = 0; k < expected.size(); ++k) {
        const uint8_t mcr = McrAt(rig, rig.interrupts[first + k]);
        // RTS (MCR bit 1) carries PTT and DTR (MCR bit 0) carries the data; each line is XORed
        // with its inversion flag before comparing.
        ASSERT_EQ(((mcr >> 1) & 1) ^ c.pttinv, 1) << "PTT during bit " << k;
        if (((mcr & 1) ^ c.txinv) != expected[k]) {
            ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0u);
    // PTT stays on for 100 bit periods after the last bit, then drops.
    const size_t last = first + expected.size() - 1;
    // PTT is still on at the 100th interrupt after the last bit and off at the 101st.
    EXPECT_EQ(((McrAt(rig, rig.interrupts[last + 100]) >> 1) & 1) ^ c.pttinv, 1);
    EXPECT_EQ(((McrAt(rig, rig.interrupts[last + 101]) >> 1) & 1) ^ c.pttinv, 0);
    EXPECT_EQ(rig.Ask(KVX_REQ_PTT_STATE), 0);
}

TEST_P(TransmitPacketOnAir, TransmitStateFallsToIdleRightAfterTheLastBit) {
    const TxCase c = GetParam();
    Rig rig;
    rig.OpenReceive(1200, 2, static_cast<uint16_t>(c.pttinv << 1 | c.txinv));
    rig.Configure(1200, c.txDelay, static_cast<uint16_t>(c.pttinv << 1 | c.txinv));
    rig.platform.RunUntil(0.01);
    const double requested = rig.platform.Now();
    ASSERT_EQ(rig.Ask(KVX_REQ_START_TRANSMIT, rig.Packet(SomeCodewords(), c.rate)), 1);
    const double bit = BitSeconds(c.rate);
    const int bits = 576 + 2 * static_cast<int>(c.rate / 200) * c.txDelay + 10880;
    rig.platform.RunUntil(requested + bit);
    const double t0 = rig.interrupts[rig.FirstInterruptFrom(requested)];
    // Bit k's interrupt falls at t0 + k*bit. So bits - 1.5 lies just before the last bit (index
    // bits - 1) and bits - 0.5 just after it, when the state must already be idle while PTT is
    // still held for its tail.
    rig.platform.RunUntil(t0 + (bits - 1.5) * bit);
    EXPECT_EQ(rig.Ask(KVX_REQ_TRANSMIT_STATE), 3);
    rig.platform.RunUntil(t0 + (bits - 0.5) * bit);
    EXPECT_EQ(rig.Ask(KVX_REQ_TRANSMIT_STATE), 0);
    EXPECT_EQ(rig.Ask(KVX_REQ_PTT_STATE), 1);
}

// Rates 0 and 4800 fall back to the 512 timing in BitSeconds. Delays of 0 and 500 give the
// shortest and the longest preambles.
INSTANTIATE_TEST_SUITE_P(Rates, TransmitPacketOnAir,
                         ::testing::Values(TxCase{1200, 0, 1, 20}, TxCase{2400, 0, 1, 20},
                                           TxCase{512, 0, 1, 20}, TxCase{1200, 1, 1, 5},
                                           TxCase{2400, 1, 0, 0}, TxCase{512, 0, 0, 500},
                                           TxCase{0, 0, 1, 20}, TxCase{4800, 0, 1, 0}),
                         [](const auto& info) {
                             // The name generator gives names such as 1200_inv0_ptt1_delay20.
                             const TxCase& c = info.param;
                             return std::to_string(c.rate) + "_inv" + std::to_string(c.txinv) +
                                    "_ptt" + std::to_string(c.pttinv) + "_delay" +
                                    std::to_string(c.txDelay);
                         });

// Rate 0 is checked at once after the request: divisor 25 and line control 0x02, the values used
// for 512.
TEST(Transmit, OddRatesUseThe512Timing) {
    Rig rig;
    rig.OpenReceive(1200);
    ASSERT_EQ(rig.Ask(KVX_REQ_START_TRANSMIT, rig.Packet({}, 0)), 1);
    EXPECT_EQ(rig.platform.Divisor(0x3F8), 25);
    EXPECT_EQ(rig.platform.LineControl(0x3F8), 0x02);
}

// Every test starts with reception open at 1200 bit/s and 10 ms already run.
class TxRig : public ::testing::Test {
  protected:
    void SetUp() override {
        rig.OpenReceive(1200);
        rig.platform.RunUntil(0.01);
    }
    // Number of preamble bits in the next transmission started now: counted on DTR from the
    // first transmit interrupt up to the first bit of the sync word.
    int PreambleLength(uint32_t rate) {
        const double bit = BitSeconds(rate);
        const double requested = rig.platform.Now();
        EXPECT_EQ(rig.Ask(KVX_REQ_START_TRANSMIT, rig.Packet({}, rate)), 1);
        rig.platform.RunUntil(requested + 2000 * bit);
        const size_t first = rig.FirstInterruptFrom(requested);
        // The preamble alternates 1 0 1 0 ... and ends with 0 (it is always even); the sync
        // word begins with 0: the first two equal bits in a row mark its start.
        uint8_t previous = 2;
        for (size_t k = 0; first + k < rig.interrupts.size(); ++k) {
            const uint8_t b = McrAt(rig, rig.interrupts[first + k]) & 1;
            if (b == previous) {
                return static_cast<int>(k);
            }
            previous = b;
        }
        // -1 means no two equal bits in a row were seen within the 2000 bit periods run.
        return -1;
    }
    Rig rig;
};

// The refused 2400 packet must not touch the divisor, which stays 12. Running to 11800 bit periods
// after start covers the 816 + 10880 = 11696 bits of the running packet.
TEST_F(TxRig, PacketDuringATransmissionIsRefusedAndTheRunningOneGoesOn) {
    ASSERT_EQ(rig.Ask(KVX_REQ_START_TRANSMIT, rig.Packet(SomeCodewords(), 1200)), 1);
    rig.platform.RunUntil(0.3);
    EXPECT_EQ(rig.Ask(KVX_REQ_START_TRANSMIT, rig.Packet({}, 2400)), 0);
    EXPECT_EQ(rig.platform.Divisor(0x3F8), 12);
    rig.platform.RunUntil(0.01 + 11800 * BitSeconds(1200));
    EXPECT_EQ(rig.Ask(KVX_REQ_TRANSMIT_STATE), 0);
}

// Configuring sets the transmit state to idle at once. RTS rises only at the next interrupt,
// within 1.5 bit periods.
TEST_F(TxRig, ConfigurationDuringATransmissionDropsPttAtTheNextInterrupt) {
    ASSERT_EQ(rig.Ask(KVX_REQ_START_TRANSMIT, rig.Packet(SomeCodewords(), 1200)), 1);
    rig.platform.RunUntil(0.5);
    ASSERT_EQ(McrAt(rig, 0.5) & 2, 0);  // PTT on (pttinv 1: RTS low)
    rig.Configure(1200);
    EXPECT_EQ(rig.Ask(KVX_REQ_TRANSMIT_STATE), 0);
    rig.platform.RunUntil(0.5 + 1.5 * BitSeconds(1200));
    EXPECT_EQ(McrAt(rig, rig.platform.Now()) & 2, 2);
    EXPECT_EQ(rig.Ask(KVX_REQ_PTT_STATE), 0);
}

TEST_F(TxRig, PacketAfterOneCutShortStartsWithTheFullPreamble) {
    // 816 bits at 1200 bit/s is 240 bits above the 576 base, so the configured delay is in force.
    EXPECT_EQ(PreambleLength(1200), 816);
    rig.Configure(1200);  // cut short in the data part
    rig.platform.RunUntil(rig.platform.Now() + 0.1);
    EXPECT_EQ(PreambleLength(1200), 816);
    // Cut short within the preamble, then a slower packet with a shorter preamble.
    const double t = rig.platform.Now();
    rig.Configure(1200);
    rig.platform.RunUntil(t + 0.05);
    ASSERT_EQ(rig.Ask(KVX_REQ_START_TRANSMIT, rig.Packet({}, 2400)), 1);
    rig.platform.RunUntil(t + 0.1);
    // Configuring with a delay of 0 removes the delay bits, so the next preamble is the bare 576.
    rig.Configure(1200, 0);
    rig.platform.RunUntil(t + 0.2);
    EXPECT_EQ(PreambleLength(1200), 576);
}

TEST(Watchdog, ElevenPollsWithoutInterruptsRestartReception) {
    // Ten polls that see no interrupt leave reception alone and keep the 4 received codewords. The
    // eleventh poll restarts reception and discards them.
    for (int polls : {10, 11}) {
        Rig rig;
        BitLine line;
        rig.platform.SetInput(0x3F8, &BitLine::Input, &line);
        rig.OpenReceive(1200, 2);
        std::vector<uint8_t> bits = Preamble(576);
        AppendWord(bits, kSync);
        for (int w = 0; w < 4; ++w) {
            AppendWord(bits, varlo::EncodeCodeword(0x100000u | w));
        }
        line.AddBits(bits, 0.05, 1200);
        // Two extra bit periods let the last word finish before the line goes quiet.
        rig.platform.RunUntil(0.05 + (bits.size() + 2) / 1200.0);
        rig.Ask(KVX_REQ_TRANSMIT_STATE);  // the last poll that saw interrupts move
        // Interrupts stop: the clock no longer runs.
        for (int i = 0; i < polls; ++i) {
            rig.Ask(KVX_REQ_TRANSMIT_STATE);
        }
        EXPECT_EQ(rig.Fetch().count, polls == 11 ? 0 : 4) << polls;
    }
}

// No RunUntil runs between the 12 polls, so no interrupts arrive and the watchdog fires in the
// middle of a transmission.
TEST(Watchdog, DuringATransmissionItKeepsReportingItUntilReconfigured) {
    Rig rig;
    rig.OpenReceive(1200);
    rig.platform.RunUntil(0.01);
    ASSERT_EQ(rig.Ask(KVX_REQ_START_TRANSMIT, rig.Packet(SomeCodewords(), 1200)), 1);
    rig.platform.RunUntil(0.2);
    for (int i = 0; i < 12; ++i) {
        rig.Ask(KVX_REQ_TRANSMIT_STATE);
    }
    // Reception restarted (the line rules put PTT off at once), the state stays.
    EXPECT_EQ(rig.Ask(KVX_REQ_PTT_STATE), 0);
    EXPECT_EQ(McrAt(rig, rig.platform.Now()) & 2, 2);
    EXPECT_NE(rig.Ask(KVX_REQ_TRANSMIT_STATE), 0);
    // The transmit state stays non-idle after the restart, so new packets are refused until a
    // Configure clears it.
    EXPECT_EQ(rig.Ask(KVX_REQ_START_TRANSMIT, rig.Packet({}, 1200)), 0);
    rig.Configure(1200);
    EXPECT_EQ(rig.Ask(KVX_REQ_TRANSMIT_STATE), 0);
    EXPECT_EQ(rig.Ask(KVX_REQ_START_TRANSMIT, rig.Packet({}, 1200)), 1);
}

}  // namespace
}  // namespace kvx::test
