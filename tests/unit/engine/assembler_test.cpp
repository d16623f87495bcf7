// Message assembler on hand-made codeword blocks: address and frame, the five message types,
// Auto rules, numeric and alpha limits, Skyper rendering and the counters.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <initializer_list>
#include <new>

#include "collector.h"

namespace varlo::test {
namespace {

// Builds an address codeword. The three low RIC bits are dropped because the word's frame carries
// them, and the function goes in the two low bits, with bit 20 left clear. For RIC 8003 and
// function 2: 8003 >> 3 = 1000, shifting left by two gives 4000, and or-ing in 2 gives 4002.
Codeword Address(uint32_t ric, uint32_t function) {
    return EncodeCodeword(((ric >> 3) << 2) | (function & 3));
}
// Setting bit 20 marks a message codeword, and only the low 20 bits of the argument are kept as
// its content.
Codeword Message(uint32_t bits20) {
    return EncodeCodeword(0x100000 | (bits20 & 0xFFFFF));
}

// Numeric codeword from five characters.
Codeword Digits(const char* five) {
    uint32_t info = 0;
    for (int j = 0; j < 5; ++j) {
        const uint32_t v = NumericValue(five[j]);
        // Each digit's four-bit value is mirrored before it is placed: value 1 (0001) becomes 8
        // (1000).
        const uint32_t rev = ((v & 1) << 3) | ((v & 2) << 1) | ((v & 4) >> 1) | ((v & 8) >> 3);
        // The first character fills the top nibble (shift 16), down to the fifth at shift 0.
        info |= rev << (16 - 4 * j);
    }
    return Message(info);
}

// Alpha codewords of a text, least significant bit first.
std::vector<Codeword> Alpha(const std::string& text) {
    std::vector<Codeword> words;
    // Characters take seven bits each, rounded up to whole 20-bit words. "Hi!" needs 21 bits, so
    // (21 + 19) / 20 = 2 codewords, and bits past the text stay zero.
    const size_t n = (7 * text.size() + 19) / 20;
    for (size_t k = 0; k < n; ++k) {
        uint32_t info = 0;
        for (size_t j = 0; j < 20; ++j) {
            const size_t s = 20 * k + j;
            // Stream bit s is bit s % 7 of character s / 7, so each character goes out least
            // significant bit first, filling the word from bit 19 down. The unsigned cast keeps
            // codes above 127 from being sign-extended.
            if (s / 7 < text.size() && ((static_cast<unsigned char>(text[s / 7]) >> (s % 7)) & 1))
                info |= 1u << (19 - j);
        }
        words.push_back(Message(info));
    }
    return words;
}

// Fixture for one block. Sink is declared before engine, so it is constructed first and the engine
// reports into it.
struct BlockRun {
    Collector sink;
    CEngine engine{&sink};
    CodewordBlock block;
    BlockRun() {
        // Words corrupted with ^ 0x7 below have three flipped bits, one more than this limit, so
        // the engine counts them as uncorrectable.
        engine.correctionLimit = 2;
        // 1200 bit/s is reported as rate index 1; the serial-path test shows 2400 reported as 0.
        block.bitRate = 1200;
    }
    // Places `words` from block index `start`; everything else idle.
    void Block(int start, const std::vector<Codeword>& words, int count = 32) {
        block.codewords.fill(kIdleCodeword);
        for (size_t i = 0; i < words.size(); ++i)
            block.codewords[start + i] = words[i];
        // The count always covers the placed words, even when the caller asks for fewer, and start
        // plus words.size() must stay inside the codeword array.
        block.count = static_cast<uint16_t>(std::max<size_t>(count, start + words.size()));
    }
    void Assemble(uint32_t source = 1) { engine.AssembleCodewords(block, source); }
};

TEST(Assembler, AddressFromBitsAndFrame) {
    BlockRun r;
    r.engine.fct[2] = 0;
    // Index 7 lies in frame 7 / 2 = 3, which matches the RIC's low bits; the assembler takes them
    // back from the position.
    r.Block(7, {Address(1000 * 8 + 3, 2)});  // frame 3 (index 6 or 7)
    r.Assemble(2);
    ASSERT_EQ(r.sink.records.size(), 1u);
    const CMsg& m = r.sink.records[0];
    EXPECT_EQ(m.address, 1000u * 8 + 3);
    EXPECT_EQ(m.function, 2u);
    EXPECT_EQ(m.msgType, kTypeBeep);
    EXPECT_EQ(m.rateIndex, 1u);
    EXPECT_EQ(m.kind, (2u << 4) | 3u);
    EXPECT_EQ(r.engine.receivedCount, 1u);
    // Assembling consumes the block, so its count is set back to zero.
    EXPECT_EQ(r.block.count, 0);
    EXPECT_EQ(r.sink.updates, 1);
}

TEST(Assembler, BeepDropsTheMessageWordsAfterIt) {
    BlockRun r;
    // With fct[0] = 0, function 0 is a beep, so the digit words after it give no text.
    r.engine.fct[0] = 0;
    r.Block(0, {Address(16, 0), Digits("12345"), Digits("67890")});
    r.Assemble();
    ASSERT_EQ(r.sink.records.size(), 1u);
    EXPECT_EQ(r.sink.records[0].text, "");
}

struct AutoCase {
    const char* name;
    std::vector<Codeword> after;  // words after the address codeword
    int records;
    uint32_t type;
    std::string text;
};

class AutoType : public ::testing::TestWithParam<AutoCase> {};

TEST_P(AutoType, ResolvesToBeepNumOrAlpha) {
    const AutoCase& c = GetParam();
    BlockRun r;
    // Function 1 keeps its default setting, so the type is chosen by the Auto rules from the words
    // that follow.
    std::vector<Codeword> words = {Address(80, 1)};
    words.insert(words.end(), c.after.begin(), c.after.end());
    words.push_back(Address(160, 1) ^ 0x7);  // uncorrectable: ends nothing, adds nothing
    words.push_back(Address(168, 0));        // ends any message
    words.push_back(kIdleCodeword);
    r.Block(0, words);
    r.engine.fct[0] = 4;  // the closing address is ignored
    r.Assemble();
    ASSERT_EQ(static_cast<int>(r.sink.records.size()), c.records);
    if (c.records == 1) {
        EXPECT_EQ(r.sink.records[0].msgType, c.type);
        // Digit words decoded as seven-bit text give no fixed string, so only the type is checked
        // for alpha.
        if (c.type != kTypeAlpha) {
            EXPECT_EQ(r.sink.records[0].text, c.text);
        }
    }
}

// Each instance is named after its case's name field. An uncorrectable word before the digits is
// passed over. An address followed straight by the closing words yields no record, while an idle
// word after it makes a beep.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoType,
    ::testing::Values(AutoCase{"IdleAfterIsBeep", {kIdleCodeword}, 1, kTypeBeep, ""},
                      AutoCase{"ThreeDigitWordsAreNum",
                               {Digits("12345"), Digits("67890"), Digits("12 34")},
                               1,
                               kTypeNum,
                               "123456789012 34"},
                      AutoCase{"FiveDigitWordsAreAlpha",
                               {Digits("11111"), Digits("11111"), Digits("11111"), Digits("11111"),
                                Digits("11111")},
                               1,
                               kTypeAlpha,
                               ""},
                      AutoCase{"SpecialCharacterMakesAlpha", {Digits("12-34")}, 1, kTypeAlpha, ""},
                      AutoCase{"BadWordBetweenIsSkipped",
                               {Address(88, 0) ^ 0x7, Digits("4711 ")},
                               1,
                               kTypeNum,
                               "4711 "},
                      AutoCase{"NothingFollowsNoRecord", {}, 0, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Assembler, AlphaDecodesSevenBitCharacters) {
    BlockRun r;
    r.engine.fct[3] = 2;
    // "Hi!" fills 21 of 40 bits, and 40 bits decode as five characters, so only the first three
    // are compared.
    const auto words = Alpha("Hi!");
    std::vector<Codeword> block = {Address(80, 3)};
    block.insert(block.end(), words.begin(), words.end());
    r.Block(0, block);
    r.Assemble();
    ASSERT_EQ(r.sink.records.size(), 1u);
    EXPECT_EQ(r.sink.records[0].msgType, kTypeAlpha);
    EXPECT_EQ(r.sink.records[0].text.substr(0, 3), "Hi!");
}

TEST(Assembler, NumWithoutMessageWordsGivesNoRecord) {
    BlockRun r;
    r.engine.fct[1] = 1;
    // Address 80 is followed at once by another address and gets no record; the digits belong to
    // address 96.
    r.Block(0, {Address(80, 1), Address(96, 1), Digits("12345")});
    r.Assemble();
    ASSERT_EQ(r.sink.records.size(), 1u);
    EXPECT_EQ(r.sink.records[0].address, 96u);  // frame 0: index 1 is in frame 0
}

TEST(Assembler, NumericStopsAfter24Codewords) {
    BlockRun r;
    r.engine.fct[1] = 1;
    std::vector<Codeword> words = {Address(80, 1)};
    for (int i = 0; i < 30; ++i)
        words.push_back(Digits("12345"));
    // A count of 64 lets all 31 words reach the assembler, yet only 24 digit words are taken: 24 ×
    // 5 = 120 characters.
    r.Block(0, words, 64);
    r.Assemble();
    ASSERT_EQ(r.sink.records.size(), 1u);
    EXPECT_EQ(r.sink.records[0].text.size(), 120u);
}

TEST(Assembler, UncorrectableWordEndsTheMessageAndCountsOnce) {
    BlockRun r;
    r.engine.fct[1] = 1;
    r.Block(0, {Address(80, 1), Digits("12345"), Digits("67890"), Digits("11111") ^ 0x7,
                Digits("22222")});
    r.Assemble();
    ASSERT_EQ(r.sink.records.size(), 1u);
    // Only the two words before the corrupted one are kept, and "22222" after it neither extends
    // this message nor starts one.
    EXPECT_EQ(r.sink.records[0].text, "1234567890");
    EXPECT_EQ(r.engine.incorrectCount, 1u);
    EXPECT_EQ(r.engine.receivedCount, 1u);
}

TEST(Assembler, AutoTrialChangesNoCounter) {
    BlockRun r;
    // Function 1 is left on Auto, which decodes the words on trial, yet the counters match a fixed
    // type: one call received, one word uncorrectable.
    r.Block(0, {Address(80, 1), Digits("12345"), Digits("11111") ^ 0x7});
    r.Assemble();
    EXPECT_EQ(r.engine.receivedCount, 1u);
    EXPECT_EQ(r.engine.incorrectCount, 1u);
}

TEST(Assembler, AlphaLengths) {
    // The character count is floor(20 × words / 7): one word gives 20 / 7 = 2, and seven give 140
    // / 7 = 20.
    for (auto [words, chars] : {std::pair{1, 2}, std::pair{7, 20}}) {
        BlockRun r;
        r.engine.fct[3] = 2;
        // Every code renders as one byte, so the text length is the character count.
        for (int c = 0; c < 256; ++c)
            r.engine.characterTable.SetEntry(c, "x");
        std::vector<Codeword> block = {Address(80, 3)};
        for (int i = 0; i < words; ++i)
            block.push_back(Message(0x41041));
        r.Block(0, block);
        r.Assemble();
        ASSERT_EQ(r.sink.records.size(), 1u);
        EXPECT_EQ(static_cast<int>(r.sink.records[0].text.size()), chars);
    }
}

TEST(Assembler, MultiCharacterEntriesAreAppendedLiterally) {
    BlockRun r;
    r.engine.fct[3] = 2;
    std::vector<Codeword> block = {Address(80, 3)};
    const auto words =
        Alpha(std::string("\x02"
                          "A\x03",
                          3));
    block.insert(block.end(), words.begin(), words.end());
    r.Block(0, block);
    r.Assemble();
    // Entry 2 renders as "<STX>" and entry 3 as a space, giving seven bytes.
    EXPECT_EQ(r.sink.records[0].text.substr(0, 7), "<STX>A ");
}

TEST(Assembler, SkyperRendering) {
    struct Case {
        uint32_t ric;
        std::string sent;  // the codes as sent (Skyper shifts them by one)
        std::string expected;
    };
    // In the second case "qdrs" is "rest" with each code lowered by one, and RIC 4601 comes out as
    // the text sent.
    const Case cases[] = {
        {4512, "1BC", "Skyper 0x41 Board   0x42 "},
        {4512, "\x42\x43rest", "Skyper 0x41 Message 0x42 qdrs"},
        {4601, "1BC", "1BC"},
        {4500, "1", "Skyper 0xFF Board   0x00 "}  // short text: missing bytes read 0,
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ric);
        BlockRun r;
        r.engine.skyper = 1;
        r.engine.fct[3] = 2;
        std::vector<Codeword> block = {Address(c.ric, 3)};
        const auto words = Alpha(c.sent);
        block.insert(block.end(), words.begin(), words.end());
        // 2 × (ric & 7) is the first index of the RIC's frame: 4512 starts at 0, 4601 at 2 and
        // 4500 at 8.
        r.Block(static_cast<int>(2 * (c.ric & 7)), block);
        r.Assemble();
        ASSERT_EQ(r.sink.records.size(), 1u);
        EXPECT_EQ(r.sink.records[0].text.substr(0, c.expected.size()), c.expected);
    }
}

TEST(Assembler, IdleOnlyBlockStillUpdatesViews) {
    BlockRun r;
    r.Block(0, {}, 32);
    r.Assemble();
    EXPECT_TRUE(r.sink.records.empty());
    EXPECT_EQ(r.sink.updates, 1);
}

TEST(Assembler, LowAddressIsNotACallAndEndsThePendingOne) {
    BlockRun r;
    r.engine.fct[1] = 1;
    // With function 0 set to numeric, an all-zero word taken as a call would give a record from
    // the digits after it. None appears, and address 80 is closed without one.
    r.engine.fct[0] = 1;
    r.Block(0, {Address(80, 1), 0x00000000u, Digits("12345")});
    r.Assemble();
    EXPECT_TRUE(r.sink.records.empty());
}

TEST(Assembler, SerialPathFetchesTheDriverBlock) {
    BlockRun r;
    r.engine.fct[0] = 0;
    // AssembleBlock(nullptr) takes its block from this callback. RIC 4001 = 8 × 500 + 1 sits at
    // index 2, in frame 1, and 2400 bit/s maps to rate index 0.
    r.engine.SetDriverFetch([](CodewordBlock& b) {
        b.codewords.fill(kIdleCodeword);
        b.codewords[2] = Address(8 * 500 + 1, 0);
        b.count = 16;
        b.bitRate = 2400;
        return true;
    });
    r.engine.AssembleBlock(nullptr);
    ASSERT_EQ(r.sink.records.size(), 1u);
    EXPECT_EQ(r.sink.records[0].Source(), 0u);
    EXPECT_EQ(r.sink.records[0].rateIndex, 0u);
    EXPECT_EQ(r.sink.records[0].address, 4001u);
}

TEST(Assembler, LongAlphaIsNotCut) {
    BlockRun r;
    r.engine.fct[3] = 2;
    const std::string text(5000, 'x');
    std::vector<Codeword> block = {Address(80, 3)};
    const auto words = Alpha(text);
    block.insert(block.end(), words.begin(), words.end());
    r.block.codewords.fill(kIdleCodeword);
    std::copy(block.begin(), block.end(), r.block.codewords.begin());
    // 5000 characters take 35000 bits, or 1750 message words. The count covers the address, those
    // words and one idle word: 1752.
    r.block.count = static_cast<uint16_t>(block.size() + 1);
    r.Assemble();
    ASSERT_EQ(r.sink.records.size(), 1u);
    // Unlike numeric text, alpha has no word limit here, so all 5000 characters survive.
    EXPECT_EQ(r.sink.records[0].text.substr(0, 5000), text);
}

}  // namespace
}  // namespace varlo::test

namespace varlo::test {
namespace {

// A block whose count claims more than its 16384 codewords (a driver's reply) is read only
// as far as it holds: the block here ends right before a page that cannot be read.
TEST(Assembler, ACountBeyondTheBlockReadsNoFurther) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The block size is rounded up to whole pages so the extra page mapped after it starts on a
    // page boundary.
    const size_t bytes = (sizeof(CodewordBlock) + page - 1) / page * page;
    void* mapping =
        mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto* base = static_cast<uint8_t*>(mapping);
    // The page after the block is made unreadable, so any read past the block's last codeword
    // faults.
    ASSERT_EQ(mprotect(base + bytes, page, PROT_NONE), 0);
    // Placement new puts the end of the block exactly at the guard page.
    auto* block = new (base + bytes - sizeof(CodewordBlock)) CodewordBlock();
    block->codewords.fill(kIdleCodeword);
    // 1234567 & 7 = 7, so the address goes to index 14, the start of frame 7.
    block->codewords[2 * (1234567 & 7)] = Address(1234567, 0);  // in its frame
    // This is the largest value the count field holds, far more codewords than the block has.
    block->count = 0xFFFF;
    Collector sink;
    CEngine engine(&sink);
    engine.AssembleCodewords(*block, 0);
    ASSERT_EQ(sink.records.size(), 1u);
    // Getting here without a fault, with the record found, shows the assembler stopped at the
    // block's end.
    EXPECT_EQ(sink.records[0].address, 1234567u);
    munmap(mapping, bytes + page);
}

}  // namespace
}  // namespace varlo::test
