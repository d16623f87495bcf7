// The 8250 model's timing and registers as the driver relies on them.
#include "uart8250.h"

#include <gtest/gtest.h>

namespace kvx {
namespace {

// Programs divisor and line control the way the driver does.
void Program(Uart8250& u, uint8_t divisor, uint8_t lcr, int64_t now) {
    u.Write(3, 0x80 | lcr, now);
    u.Write(0, divisor, now);
    u.Write(1, 0, now);
    u.Write(3, lcr, now);
}

struct CharCase {
    uint8_t divisor;
    uint8_t lcr;
    int64_t cycles;
};

class CharacterTime : public ::testing::TestWithParam<CharCase> {};

TEST_P(CharacterTime, FollowsDivisorAndCharacterLength) {
    const CharCase c = GetParam();
    Uart8250 u;
    Program(u, c.divisor, c.lcr, 0);
    EXPECT_EQ(u.CharacterCycles(), c.cycles);
}

INSTANTIATE_TEST_SUITE_P(Formats, CharacterTime,
                         ::testing::Values(CharCase{6, 0x01, 6 * 16 * 8},  // half bit at 1200
                                           CharCase{3, 0x01, 3 * 16 * 8},  // half bit at 2400
                                           CharCase{112, 0x01, 112 * 16 * 8},
                                           CharCase{25, 0x02, 25 * 16 * 9},  // one bit at 512
                                           CharCase{12, 0x03, 12 * 16 * 10},
                                           CharCase{12, 0x0F, 12 * 16 * 12}));

TEST(Uart, RefilledHoldingRegisterGivesOneInterruptPerCharacter) {
    Uart8250 u;
    Program(u, 6, 0x01, 0);
    u.Write(4, 0x09, 0);
    u.Write(1, 0x02, 0);
    EXPECT_TRUE(u.TakeInterrupt());  // enabling with an empty holding register
    u.Write(0, 0, 0);                // idle transmitter: straight into the shift register
    EXPECT_EQ(u.NextInterruptTime(), 0);
    EXPECT_TRUE(u.TakeInterrupt());
    EXPECT_FALSE(u.TakeInterrupt());  // one delivery per rise
    int64_t t = 0;
    for (int i = 0; i < 5; ++i) {
        u.Write(0, 0, t);  // the handler refills at once
        t = u.NextInterruptTime();
        EXPECT_EQ(t, (i + 1) * 768);
        u.Advance(t);
        EXPECT_TRUE(u.TakeInterrupt());
    }
}

TEST(Uart, DivisorWrittenAtTheStartOfACharacterSetsItsWholeLength) {
    Uart8250 u;
    Program(u, 6, 0x01, 0);
    u.Write(4, 0x09, 0);
    u.Write(1, 0x02, 0);
    u.Write(0, 0, 0);
    u.Write(0, 0, 0);  // holding register full: next interrupt at the end of this character
    Program(u, 7, 0x01, 0);
    EXPECT_EQ(u.NextInterruptTime(), 7 * 128);
    // Halfway through a character the rest goes on at the new speed.
    u.Advance(7 * 128);
    u.TakeInterrupt();
    u.Write(0, 0, 7 * 128);
    Program(u, 14, 0x01, 7 * 128 + 7 * 64);
    EXPECT_EQ(u.NextInterruptTime(), 7 * 128 + 7 * 64 + 14 * 64);
}

TEST(Uart, NoInterruptWithoutOut2OrEnable) {
    Uart8250 u;
    Program(u, 6, 0x01, 0);
    u.Write(1, 0x02, 0);
    u.Write(0, 0, 0);
    EXPECT_FALSE(u.TakeInterrupt());  // OUT2 off keeps it off the bus
    u.Write(4, 0x08, 0);
    EXPECT_TRUE(u.TakeInterrupt());
    Uart8250 v;
    v.Write(4, 0x08, 0);
    v.Write(0, 0, 0);
    EXPECT_EQ(v.NextInterruptTime(), Uart8250::kNever);
}

TEST(Uart, IdentificationReadClearsThePendingEmptyInterrupt) {
    Uart8250 u;
    Program(u, 6, 0x01, 0);
    u.Write(4, 0x08, 0);
    u.Write(1, 0x02, 0);
    EXPECT_EQ(u.Read(2, 0, 0), 0x02);
    EXPECT_EQ(u.Read(2, 0, 0), 0x01);
    EXPECT_FALSE(u.TakeInterrupt());
}

TEST(Uart, ModemStatusReportsInputsAndTheirChanges) {
    Uart8250 u;
    EXPECT_EQ(u.Read(6, 0, 0x10), 0x11);  // CTS set, delta CTS
    EXPECT_EQ(u.Read(6, 0, 0x10), 0x10);
    EXPECT_EQ(u.Read(6, 0, 0x30), 0x32);  // DSR set, delta DSR
    EXPECT_EQ(u.Read(5, 0, 0) & 0x60, 0x60);
}

}  // namespace
}  // namespace kvx
