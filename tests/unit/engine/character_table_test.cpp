// Character table: built-in entries, reverse lookup, the file reader's rules and errors,
// and the written form.
#include "character_table.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace varlo {
namespace {

class TableFile : public ::testing::Test {
  protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("varlo-tbl-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const std::string& content) {
        const auto path = dir / "t.tbl";
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
};

TEST(CharacterTableBuiltIn, ReverseLookup) {
    CharacterTable t;
    // Entries 0 and 3 also show a space, but a space goes out as its own code.
    EXPECT_EQ(t.FindCharacterCode(' '), 32u);
    EXPECT_EQ(t.FindCharacterCode('\xDF'), 31u);
    EXPECT_EQ(t.FindCharacterCode('\xC4'), 91u);
    EXPECT_EQ(t.FindCharacterCode('['), 91u);
    EXPECT_EQ(t.FindCharacterCode('A'), 65u);
    EXPECT_EQ(t.Entry(2), "<STX>");
    EXPECT_EQ(t.Entry(126), "\xDF");
}

TEST(CharacterTableBuiltIn, OwnCodeOnlyWhenTheOwnEntryIsTheCharacter) {
    CharacterTable t;
    t.SetEntry(0x41, "Z");  // A is not its own entry now: the lowest entry "A" (5) is sent
    t.SetEntry(0x05, "A");
    t.SetEntry(0x06, "B");  // B still shows as B at 0x42: its own code wins
    t.SetEntry(0x02, "\xE9");
    EXPECT_EQ(t.FindCharacterCode('A'), 0x05u);
    EXPECT_EQ(t.FindCharacterCode('B'), 0x42u);
    EXPECT_EQ(t.FindCharacterCode('Z'), 0x5Au);     // its own entry still shows Z
    EXPECT_EQ(t.FindCharacterCode('\xE9'), 0x02u);  // from 128 up the lowest entry wins
    t.SetEntry(0x20, "<SP>");
    EXPECT_EQ(t.FindCharacterCode(' '), 0u);  // its own entry is no longer a space
}

struct LineCase {
    const char* line;
    unsigned code;
    std::string entry;
};

class TableLines : public TableFile, public ::testing::WithParamInterface<LineCase> {};

TEST_P(TableLines, SetsTheEntry) {
    CharacterTable t;
    int errors = 0;
    ASSERT_TRUE(t.LoadFile(Write(GetParam().line), [&](int) { return ++errors, true; }));
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(t.Entry(GetParam().code), GetParam().entry);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableLines,
    ::testing::Values(LineCase{"0x41\t<0x61>\n", 0x41, "a"}, LineCase{"0x41\n", 0x41, " "},
                      LineCase{"0x41\r\n", 0x41, " "}, LineCase{"0x41X\n", 0x41, "X"},
                      LineCase{"0x41   Hello\n", 0x41, "Hello"},
                      LineCase{"0x41\t<START>\n", 0x41, "<START"},
                      LineCase{"0x41\t<0x4>\n", 0x41, "<0x4>"},
                      LineCase{"0x41\t<0x00>\n", 0x41, ""},
                      LineCase{"0x41\t<0xZZ>\n", 0x41, "<0xZZ>"},
                      LineCase{"0xfe\t<0xE9>\n", 0xFE, "\xE9"}, LineCase{"0x141\tX\n", 0x41, "A"}));

TEST_F(TableFile, FormatErrorsAskWithTheLineNumber) {
    CharacterTable t;
    std::vector<int> asked;
    ASSERT_TRUE(t.LoadFile(Write("0x41\tA\n\n0X42\tB\nhello\n0x43\tC\n"), [&](int line) {
        asked.push_back(line);
        return true;
    }));
    EXPECT_EQ(asked, (std::vector<int>{3, 4}));
    EXPECT_EQ(t.Entry(0x43), "C");
    EXPECT_EQ(t.Entry(0x42), "B");  // unchanged built-in entry
}

TEST_F(TableFile, StopAtLineFiveKeepsLinesOneToFour) {
    CharacterTable t;
    const std::string path = Write("0x41\ta\n0x42\tb\n0x43\tc\n0x44\td\nbad\n0x45\te\n");
    EXPECT_FALSE(t.LoadFile(path, [](int) { return false; }));
    EXPECT_EQ(t.Entry(0x44), "d");
    EXPECT_EQ(t.Entry(0x45), "E");
}

TEST_F(TableFile, LongLinesAreReadInPiecesOf79) {
    CharacterTable t;
    std::vector<int> asked;
    const std::string longLine = "0x41\ta" + std::string(100, ' ') + "tail\n0x42\tb\n";
    ASSERT_TRUE(t.LoadFile(Write(longLine), [&](int line) {
        asked.push_back(line);
        return true;
    }));
    EXPECT_EQ(t.Entry(0x41), "a");
    EXPECT_EQ(asked, (std::vector<int>{2}));  // the second piece holds "tail"
    EXPECT_EQ(t.Entry(0x42), "b");
}

TEST_F(TableFile, MissingFileLeavesTheTableAlone) {
    CharacterTable t;
    EXPECT_FALSE(t.LoadFile((dir / "nope.tbl").string(), nullptr));
    EXPECT_TRUE(t == CharacterTable());
}

TEST_F(TableFile, EmptyFileIsFine) {
    CharacterTable t;
    EXPECT_TRUE(t.LoadFile(Write(""), nullptr));
}

TEST_F(TableFile, WrittenBuiltInTableReadsBackTheSame) {
    CharacterTable builtIn;
    const std::string path = (dir / "default.tbl").string();
    ASSERT_TRUE(builtIn.LoadCharacterTable("", path, nullptr));
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(content.find("0x00\t<0x20>\r\n0x01\t<SOH>\r\n"), std::string::npos);
    EXPECT_NE(content.find("0x41\tA\r\n"), std::string::npos);
    EXPECT_NE(content.find("0x5B\t<0xC4>\r\n"), std::string::npos);
    EXPECT_NE(content.find("0xFF\t<0xFF>\r\n"), std::string::npos);

    CharacterTable other;
    for (int c = 0; c < 256; ++c)
        other.SetEntry(c, "?");
    int errors = 0;
    ASSERT_TRUE(other.LoadFile(path, [&](int) { return ++errors, true; }));
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(other == builtIn);
}

TEST_F(TableFile, WriteFailsWhereNoFileCanBeMade) {
    EXPECT_FALSE(CharacterTable().WriteFile((dir / "missing" / "x.tbl").string()));
}

// A table has 256 codes: a file of many more lines (a device that never ends) is refused
// and leaves the table as it was; a file at the bound loads.
TEST_F(TableFile, MoreLinesThanATableCanHoldAreRefusedAndChangeNothing) {
    std::string many = "0x41\tZ\n";
    many.append(CharacterTable::kMaxFileLines - 1, '\n');
    const std::string atBound = Write(many);
    CharacterTable t;
    CharacterTable::LoadStatus status = CharacterTable::LoadStatus::kStopped;
    ASSERT_TRUE(t.LoadFile(atBound, {}, &status));
    EXPECT_EQ(status, CharacterTable::LoadStatus::kOk);
    EXPECT_EQ(t.Entry(0x41), "Z");

    const auto overPath = dir / "over.tbl";
    std::ofstream(overPath, std::ios::binary) << many << "0x42\tY\n";
    {
        CharacterTable u;
        int asked = 0;
        EXPECT_FALSE(u.LoadFile(
            overPath.string(), [&](int) { return ++asked, true; }, &status));
        EXPECT_EQ(status, CharacterTable::LoadStatus::kTooManyLines);
        EXPECT_EQ(u, CharacterTable());  // not even line 1 stays
        EXPECT_NE(CharacterTable::LoadStatusText(status, 0).find("4096 lines"), std::string::npos);
    }
    // A device that never ends (or a FIFO) is refused before anything is read from it.
    CharacterTable u;
    const bool loaded = u.LoadFile("/dev/zero", {}, &status);
    const int error = errno;
    EXPECT_FALSE(loaded);
    EXPECT_EQ(status, CharacterTable::LoadStatus::kCannotOpen);
    EXPECT_NE(CharacterTable::LoadStatusText(status, error).find("not a regular file"),
              std::string::npos);
    EXPECT_EQ(u, CharacterTable());
}

}  // namespace
}  // namespace varlo
