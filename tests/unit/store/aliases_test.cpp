// Alias table: the line parser's field rules, lookups with `current`, Add and RemoveAddress,
// and the file written with CR LF in table order.
#include "aliases.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace varlo {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// The fields are checked even when the line is refused, so parsing fills what it read before
// failing: "5\t0\n" leaves address 5 and extra 0.
TEST(AliasLine, FieldRules) {
    struct Case {
        const char* line;
        // Leading blanks and tabs are skipped, runs of tabs separate like one tab, text after the
        // number in the first field is dropped, and a one-character file is dropped while two
        // characters are kept.
        bool entry;
        uint32_t address;
        int32_t extra;
        const char* alias;
        const char* file;
    } cases[] = {
        {"1234567\t0\tFire brigade\t/snd/fire.wav\n", true, 1234567, 0, "Fire brigade",
         "/snd/fire.wav"},
        {"1234567\t7\tNo file\n", true, 1234567, 7, "No file", ""},
        {"1234567\t0\tOne char\tx\n", true, 1234567, 0, "One char", ""},
        {"1234567\t0\tOne char crlf\tx\r\n", true, 1234567, 0, "One char crlf", ""},
        {"1234567\t0\tTwo chars\txy\r\n", true, 1234567, 0, "Two chars", "xy"},
        {"\t\t42\t\t\t-3\t\tRuns of tabs\t\tf.wav", true, 42, -3, "Runs of tabs", "f.wav"},
        {"  77 trailing\t1\tBlank lead\n", true, 77, 1, "Blank lead", ""},
        {"  \t1234\t2\tBlanks then a tab\tf.wav\n", true, 1234, 2, "Blanks then a tab", "f.wav"},
        {" \t \t99\t0\tMixed lead\n", true, 99, 0, "Mixed lead", ""},
        {"0\t0\tZero address\n", false, 0, 0, "Zero address", ""},
        {"abc\t0\tNo number\n", false, 0, 0, "No number", ""},
        {"5\t0\n", false, 5, 0, "", ""},
        {"5\n", false, 5, 0, "", ""},
        {"5\t0\t\n", false, 5, 0, "", ""},
        {"5\t0\tA\tb\tc\n", true, 5, 0, "A", ""},  // a fifth field is ignored
        {"\n", false, 0, 0, "", ""},
    };
    // Each case parses into a fresh CAlias, so no field carries over between lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CAlias e;
        EXPECT_EQ(ParseAliasLine(c.line, e), c.entry);
        EXPECT_EQ(e.address, c.address);
        EXPECT_EQ(e.extra, c.extra);
        EXPECT_EQ(e.alias, c.alias);
        EXPECT_EQ(e.file, c.file);
    }
}

// With duplicate addresses, Lookup returns the first entry added and copies it into current. On a
// miss, current becomes an empty entry that keeps only the looked-up address.
TEST(Aliases, LookupTakesTheFirstEntryAndSetsCurrent) {
    CAliases t;
    t.Add({100, 1, "First", "a.wav"});
    t.Add({100, 2, "Second", ""});
    t.Add({200, 3, "Other", ""});
    EXPECT_EQ(t.Lookup(100), "First");
    EXPECT_EQ(t.current.extra, 1);
    EXPECT_EQ(t.current.file, "a.wav");

    EXPECT_EQ(t.Lookup(300), "");
    EXPECT_EQ(t.current.address, 300u);
    EXPECT_EQ(t.current.extra, 0);
    EXPECT_EQ(t.current.alias, "");
    EXPECT_EQ(t.current.file, "");

    // Both entries for 100 go; the index must be rebuilt, or the lookup of 200 would read a
    // shifted position.
    t.RemoveAddress(100);
    EXPECT_EQ(t.Lookup(100), "");
    EXPECT_EQ(t.Lookup(200), "Other") << "the index must follow the removal";
    // After a removal, the address can be added again.
    t.Add({100, 0, "New", ""});
    EXPECT_EQ(t.Lookup(100), "New");
}

// Address 0 and an empty alias are refused even when a file is given.
TEST(Aliases, AddIgnoresInvalidEntriesAndCleansTexts) {
    CAliases t;
    t.Add({0, 0, "zero", ""});
    t.Add({5, 0, "", "file.wav"});
    EXPECT_TRUE(t.Entries().empty());
    // Tab, CR and LF each become one space, so "c\r\nd" gives "c  d" and a saved line cannot split
    // into more fields or lines.
    t.Add({5, 0, "a\tb", "c\r\nd"});
    ASSERT_EQ(t.Entries().size(), 1u);
    EXPECT_EQ(t.Entries()[0].alias, "a b");
    EXPECT_EQ(t.Entries()[0].file, "c  d");
}

// An empty file field still writes its tab. A byte above 127 passes through unchanged.
TEST(Aliases, SaveWritesTableOrderWithCrLfAndLoadReadsItBack) {
    TempDir dir;
    CAliases t;
    t.Add({1234567, 0, "Fire", "/snd/fire.wav"});
    t.Add({42, -5, "Caf\xe9", ""});
    // The address is written as a signed 32-bit number: 3000000000 - 4294967296 = -1294967296.
    // Load reads it back to the same uint32_t.
    t.Add({3000000000u, 9, "Big", "x.sh"});
    ASSERT_TRUE(t.Save(dir.File("Aliases.txt")));
    EXPECT_EQ(ReadAll(dir.File("Aliases.txt")),
              "1234567\t0\tFire\t/snd/fire.wav\r\n42\t-5\tCaf\xe9\t\r\n"
              "-1294967296\t9\tBig\tx.sh\r\n");

    CAliases back;
    ASSERT_TRUE(back.Load(dir.File("Aliases.txt")));
    ASSERT_EQ(back.Entries().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.Entries()[i].address, t.Entries()[i].address);
        EXPECT_EQ(back.Entries()[i].extra, t.Entries()[i].extra);
        EXPECT_EQ(back.Entries()[i].alias, t.Entries()[i].alias);
        EXPECT_EQ(back.Entries()[i].file, t.Entries()[i].file);
    }
}

// Load clears the table before opening, so a failed load still leaves it empty.
TEST(Aliases, LoadEmptiesTheTableAndAMissingFileLeavesItEmpty) {
    TempDir dir;
    CAliases t;
    t.Add({1, 0, "x", ""});
    EXPECT_FALSE(t.Load(dir.File("missing.txt")));
    EXPECT_TRUE(t.Entries().empty());
    EXPECT_EQ(t.Lookup(1), "");
}

// The head is 10 characters, so of the 300-character file only 255 - 10 = 245 remain; the
// following line parses normally.
TEST(Aliases, OnlyTheFirst255CharactersOfALineCount) {
    TempDir dir;
    const std::string head = "12\t0\tLong\t";
    const std::string file(300, 'f');
    WriteAll(dir.File("a.txt"), head + file + "\r\n13\t0\tNext\t\r\n");
    CAliases t;
    ASSERT_TRUE(t.Load(dir.File("a.txt")));
    ASSERT_EQ(t.Entries().size(), 2u) << "the rest of a long line is no entry";
    EXPECT_EQ(t.Entries()[0].file, std::string(255 - head.size(), 'f'));
    EXPECT_EQ(t.Entries()[1].alias, "Next");
}

// Files beyond the reader's bounds are refused whole: a line of unbounded length, a file of
// more lines than a table may hold; a device that never ends is refused before it is read.
// Lines up to the bounds load.
TEST(Aliases, FilesBeyondTheBoundsAreRefusedAndLeaveTheTableEmpty) {
    TempDir dir;
    // 6 characters of head, kMaxLineLength - 9 'f's and CR LF make kMaxLineLength - 1 characters,
    // which must still load.
    const std::string atLimit =
        "1\t0\tA\t" + std::string(CAliases::kMaxLineLength - 9, 'f') + "\r\n";
    WriteAll(dir.File("long-ok.txt"), atLimit + "2\t0\tB\t\n");
    // The line has no newline, so the reader meets kMaxLineLength + 1 characters on one line.
    WriteAll(dir.File("long.txt"), "1\t0\tA\t\n" + std::string(CAliases::kMaxLineLength + 1, 'f'));
    // The first line plus kMaxLines empty lines.
    WriteAll(dir.File("many.txt"),
             "1\t0\tA\t\n" + std::string(CAliases::kMaxLines, '\n'));  // one line too many
    struct Case {
        std::string path;
        AliasLoadStatus status;
        const char* text;
    } cases[] = {
        {"/dev/zero", AliasLoadStatus::kCannotOpen, "not a regular file"},
        {dir.File("long.txt"), AliasLoadStatus::kLineTooLong, "65536 characters"},
        {dir.File("many.txt"), AliasLoadStatus::kTooManyLines, "1000000 lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CAliases t;
        // This entry shows that each refusal also empties the table.
        t.Add({9, 0, "before", ""});
        EXPECT_FALSE(t.Load(c.path));
        EXPECT_EQ(t.LastLoadStatus(), c.status);
        EXPECT_TRUE(t.Entries().empty());
        EXPECT_NE(t.LoadErrorText().find(c.text), std::string::npos) << t.LoadErrorText();
    }
    // The line at the bound and the line after it both load, with status kOk.
    CAliases t;
    ASSERT_TRUE(t.Load(dir.File("long-ok.txt")));
    EXPECT_EQ(t.LastLoadStatus(), AliasLoadStatus::kOk);
    ASSERT_EQ(t.Entries().size(), 2u);
    EXPECT_EQ(t.Entries()[1].alias, "B");
}

}  // namespace
}  // namespace varlo
