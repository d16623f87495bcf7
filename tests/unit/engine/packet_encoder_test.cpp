// Packet encoder: worked values, address placement, numeric and alpha coding and limits.
#include "packet_encoder.h"

#include <gtest/gtest.h>

namespace varlo {
namespace {

// Test transmitter that counts readiness queries and keeps a copy of every packet it is asked to
// start; clearing ready makes it refuse.
struct Recorder : PacketTransmitter {
    bool ready = true;
    int readyAsked = 0;
    std::vector<TransmitPacket> sent;
    bool IsReadyForPacket() override {
        ++readyAsked;
        return ready;
    }
    void StartTransmit(const TransmitPacket& p) override { sent.push_back(p); }
};

// Counts message codewords (top bit set) in a row from first, stopping at the 320 codewords of a
// packet; a word without the top bit ends the run.
int MessageWords(const TransmitPacket& p, int first) {
    int n = 0;
    while (first + n < 320 && (p.codewords[first + n] & 0x80000000u))
        ++n;
    return n;
}

TEST(PacketEncoder, WorkedValues) {
    Recorder tx;
    // Address 1234567 leaves 7 after division by 8, so its word sits at 14 and the five digits
    // fill the one message word at 15.
    ASSERT_EQ(SendNumeric(tx, 1200, 1234567, 0, "12345"), 1);
    ASSERT_EQ(tx.sent.size(), 1u);
    const TransmitPacket& p = tx.sent[0];
    EXPECT_EQ(p.codewords[14], 0x4B5A0780u);
    EXPECT_EQ(p.codewords[15], 0xC261572Cu);
    EXPECT_EQ(p.codewords[16], kIdleCodeword);
    EXPECT_EQ(p.bitRate, 1200u);

    CharacterTable table;
    // An empty alpha text still sends one message word.
    ASSERT_EQ(SendAlpha(tx, table, 512, 1234567, 0, ""), 1);
    EXPECT_EQ(tx.sent[1].codewords[15], 0x80000769u);
    EXPECT_EQ(MessageWords(tx.sent[1], 15), 1);
}

TEST(PacketEncoder, AddressRange) {
    Recorder tx;
    // 0x1FFFFF is the largest 21-bit address; one more is refused with 0 and nothing is sent.
    EXPECT_EQ(SendBeep(tx, 2400, 0x1FFFFF, 3), 1);
    EXPECT_EQ(SendBeep(tx, 2400, 0x200000, 3), 0);
    EXPECT_EQ(tx.sent.size(), 1u);
}

TEST(PacketEncoder, BeepIsOneBatchPaddedToTheFullPacket) {
    Recorder tx;
    // Address 61 gives frame 5, so its word is codeword 10, holding 61 >> 3 = 7 above the two
    // function bits.
    SendBeep(tx, 1200, 8 * 7 + 5, 2);
    const TransmitPacket& p = tx.sent[0];
    for (int i = 0; i < 320; ++i) {
        if (i == 10) {
            EXPECT_EQ(p.codewords[i], EncodeCodeword((7u << 2) | 2));
        } else {
            EXPECT_EQ(p.codewords[i], kIdleCodeword) << i;
        }
    }
}

TEST(PacketEncoder, NumericSpecialCharacters) {
    Recorder tx;
    SendNumeric(tx, 1200, 5, 0, "-U[]");
    // Groups 1011 1101 1111 0111 and 0011 for the space that fills the word.
    EXPECT_EQ(tx.sent[0].codewords[11], EncodeCodeword(0x100000 | 0xBDF73));
    SendNumeric(tx, 1200, 5, 0, ".A");
    EXPECT_EQ(tx.sent[1].codewords[11], EncodeCodeword(0x100000 | 0x00333));
}

TEST(PacketEncoder, NumericLimits) {
    Recorder tx;
    // 23 digits stop at four words, 20 digits; an empty text sends only the address word,
    // EncodeCodeword(0) for address 5 and function 0.
    SendNumeric(tx, 1200, 5, 0, "12345678901234567890123");
    EXPECT_EQ(MessageWords(tx.sent[0], 11), 4);
    SendNumeric(tx, 1200, 5, 0, "");
    EXPECT_EQ(MessageWords(tx.sent[1], 11), 0);
    EXPECT_EQ(tx.sent[1].codewords[10], EncodeCodeword(0));
}

TEST(PacketEncoder, AlphaWordCounts) {
    CharacterTable table;
    // 121 and 200 characters both give 43 words, the most a message gets here.
    for (auto [len, words] : {std::pair{1, 1}, {2, 1}, {3, 2}, {20, 8}, {121, 43}, {200, 43}}) {
        Recorder tx;
        SendAlpha(tx, table, 1200, 8 * 3 + 5, 0, std::string(len, 'x'));
        EXPECT_EQ(MessageWords(tx.sent[0], 11), words) << len;
    }
}

TEST(PacketEncoder, AlphaRunsIntoTheNextBatch) {
    CharacterTable table;
    Recorder tx;
    // Frame 7 puts the message at 15 to 22, past the end of the first batch at 15.
    SendAlpha(tx, table, 1200, 7, 0, std::string(20, 'x'));  // address at 14, 8 words
    EXPECT_EQ(MessageWords(tx.sent[0], 15), 8);
    EXPECT_TRUE(tx.sent[0].codewords[22] & 0x80000000u);
}

TEST(PacketEncoder, AlphaSpaceIsItsOwnCodeAndTheRestStillFollows) {
    CharacterTable table;
    Recorder tx;
    // Address 0 puts the message at codeword 1; shifting by 11 and masking keep the 20 bits above
    // the low 11.
    SendAlpha(tx, table, 1200, 0, 0, " A\xDF");
    // Codes 0x20 (not 0, which pagers show as NUL), 0x41, 31 least significant bit first:
    // 0000010 1000001 1111100 ...
    const uint32_t bits = tx.sent[0].codewords[1] >> 11 & 0xFFFFF;
    EXPECT_EQ(bits >> 6, 0x141u);     // first 14 bits: 0000010 1000001
    EXPECT_EQ((bits & 0x3F), 0x3Eu);  // next 6 bits: 111110
}

// Not ready: nothing is sent and 0 is returned; zero codewords also return 0 without sending; only
// a ready transmitter given 16 words sends, returning the count.
TEST(PacketEncoder, SubmitPacketWaitsForReadiness) {
    Recorder tx;
    tx.ready = false;
    Codeword words[16];
    std::fill(words, words + 16, kIdleCodeword);
    EXPECT_EQ(SubmitPacket(tx, 1200, words, 16), 0);
    tx.ready = true;
    EXPECT_EQ(SubmitPacket(tx, 1200, words, 0), 0);
    EXPECT_TRUE(tx.sent.empty());
    EXPECT_EQ(SubmitPacket(tx, 1200, words, 16), 16);
    EXPECT_EQ(tx.sent.size(), 1u);
}

}  // namespace
}  // namespace varlo
