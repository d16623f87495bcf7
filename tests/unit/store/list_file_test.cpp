// List file: exact line format, round trips, the loader's per-line tests with line numbers,
// the skip/stop question, and that a failed save keeps the previous file.
#include "list_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace varlo {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// Builds a record the way the loader fills one in. `kind` packs the mode into its low four bits
// and the source above them, so mode 3 with source 2 gives 0x23, the "23" in the first format
// test.
CMsg Record(int64_t time, uint32_t mode, uint32_t source, uint32_t rate, uint32_t address,
            uint32_t function, uint32_t type, std::string text) {
    CMsg m;
    m.time = time;
    m.kind = mode | (source << 4);
    m.rateIndex = rate;
    m.address = address;
    m.function = function;
    m.msgType = type;
    m.text = std::move(text);
    return m;
}

// Holds a load's result together with every (line number, error) pair the per-line callback was
// asked about, in the order it was asked.
struct Loaded {
    ListLoadResult result;
    std::vector<std::pair<uint64_t, ListLineError>> asked;
};

// Loads with a callback that logs each question and answers goOn every time. The tests below show
// that true skips the line and goes on, while false stops there.
Loaded Load(const std::string& path, CMessageList& list, bool goOn = true) {
    Loaded l;
    l.result = LoadListFile(path, list, [&](uint64_t line, ListLineError e) {
        l.asked.emplace_back(line, e);
        return goOn;
    });
    return l;
}

TEST(ListFileFormat, LineHasHexFieldsTabsAndCrLf) {
    std::string out;
    // Record number 26 is written as 1a, address 1234567 as 12d687 and kind 0x23 as 23. The text
    // goes out unchanged after the seventh tab, its own tab included, and the line ends in CR LF.
    AppendListLine(out, 26, Record(0x65432100, 3, 2, 1, 1234567, 3, 2, "Hello\tWorld"));
    EXPECT_EQ(out, "1a\t65432100\t23\t1\t12d687\t3\t2\tHello\tWorld\r\n");

    out.clear();
    AppendListLine(out, 0, Record(1, 0, 0, 2, 0, 0, 0, ""));
    EXPECT_EQ(out, "0\t1\t0\t2\t0\t0\t0\t\r\n") << "a tone-only call has nothing after the 7th tab";
}

TEST(ListFileFormat, TimeIsWrittenAsItsLow32Bits) {
    std::string out;
    // A time of -1 keeps only its low 32 bits, ffffffff. The checked prefix is the record number,
    // a tab, eight hex digits and a tab: 11 characters.
    AppendListLine(out, 0, Record(-1, 0, 0, 0, 1, 0, 0, ""));
    EXPECT_EQ(out.substr(0, 11), "0\tffffffff\t");
    out.clear();
    // 0x180000000 loses the bit above 32 and is written as 80000000.
    AppendListLine(out, 0, Record(0x180000000LL, 0, 0, 0, 1, 0, 0, ""));
    EXPECT_EQ(out.substr(0, 11), "0\t80000000\t");
}

TEST(ListFileFormat, LineBreaksInATextBecomeTokensSoTheRecordStaysOneLine) {
    std::string out;
    // CR and LF in the text become the tokens <CR> and <LF>, while a tab stays raw, so the reader
    // can still split records at line ends.
    AppendListLine(out, 0, Record(5, 0, 0, 0, 1, 0, 2, "a\rb\nc"));
    EXPECT_EQ(out, "0\t5\t0\t0\t1\t0\t2\ta<CR>b<LF>c\r\n");
}

TEST(ListFileSave, RecordNumbersCountFromZeroInHexAfterAFrontCut) {
    TempDir dir;
    CMessageList list;
    // With a front cut keeping 12 records, 20 adds leave records 8 to 19. The saved numbers still
    // run 0 to b because they count written lines, not list positions.
    list.SetCut(1, 12);
    for (int i = 0; i < 20; ++i) {
        CMsg m = Record(1000 + i, 0, 1, 1, 100 + i, 0, 1, std::to_string(i));
        list.AddMessage(m);
    }
    const std::string path = dir.File("cut.kvx");
    ASSERT_TRUE(SaveListFile(path, list).ok);
    const std::string data = ReadAll(path);
    std::vector<std::string> numbers;
    // Takes each line's text up to its first tab as the record number. The step to the next line
    // relies on every saved line ending in CR LF.
    for (size_t p = 0; p < data.size();) {
        const size_t tab = data.find('\t', p);
        numbers.push_back(data.substr(p, tab - p));
        p = data.find("\r\n", p) + 2;
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                                                 "a", "b"}));
    // Record 8 has time 1008 (3f0), kind 0x10 from source 1, rate 1, address 108 (6c), function 0,
    // type 1 and text "8".
    EXPECT_EQ(data.substr(0, data.find("\r\n")), "0\t3f0\t10\t1\t6c\t0\t1\t8")
        << "the first kept record is the 9th";
}

TEST(ListFileRoundTrip, RecordsComeBackInOrderWithShownCleared) {
    TempDir dir;
    CMessageList list;
    // The cases cover a tone-only call with empty text, tabs inside and at the end of a text,
    // non-ASCII bytes, a time above 0x7FFFFFFF and a time of exactly 0x7FFFFFFF.
    const std::vector<CMsg> records = {
        Record(1700000000, 0, 1, 1, 1234567, 3, 1, "0815"),
        Record(1700000001, 4, 0, 2, 42, 0, 0, ""),
        Record(1700000002, 2, 2, 0, 2097151, 1, 2, "tab\there\t\tand\tend\t"),
        Record(1700000003, 3, 1, 1, 8, 2, 2, "\x80\xe4\xf6\xfc\xdf bytes"),
        Record(2200000000, 1, 0, 0, 16, 3, 2, "after 2038"),
        Record(0x7FFFFFFF, 0, 0, 0, 17, 0, 1, "last second before 2038"),
    };
    for (CMsg m : records) {
        list.AddMessage(m);
        // Each record is marked shown before saving. The reload expects shown to be 0, so this
        // flag is not kept in the file.
        list[list.Count() - 1].shown = 1;
    }
    const std::string path = dir.File("round.kvx");
    const ListSaveResult saved = SaveListFile(path, list);
    ASSERT_TRUE(saved.ok);
    // records counts the lines written, one per list record.
    EXPECT_EQ(saved.records, records.size());

    CMessageList back;
    const Loaded l = Load(path, back);
    EXPECT_EQ(l.result.status, ListLoadResult::kOk);
    // An empty log means the callback was never asked, so every line parsed.
    EXPECT_TRUE(l.asked.empty());
    ASSERT_EQ(back.Count(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].time, records[i].time);
        EXPECT_EQ(back[i].kind, records[i].kind);
        EXPECT_EQ(back[i].rateIndex, records[i].rateIndex);
        EXPECT_EQ(back[i].address, records[i].address);
        EXPECT_EQ(back[i].function, records[i].function);
        EXPECT_EQ(back[i].msgType, records[i].msgType);
        EXPECT_EQ(back[i].text, records[i].text);
        EXPECT_EQ(back[i].shown, 0u);
    }
}

// The 32-bit time field is unsigned: times after 2038-01-19 come back as they were.
TEST(ListFileRoundTrip, TimesUpTo2106ComeBackWhole) {
    struct Case {
        int64_t written;
        int64_t read;
    } cases[] = {
        {0x7FFFFFFFLL, 0x7FFFFFFFLL}, {0x80000000LL, 0x80000000LL},  // 2038-01-19 03:14:08 UTC
        {2200000000LL, 2200000000LL},                                // 2039-09-19
        {0xFFFFFFFFLL, 0xFFFFFFFFLL},                                // 2106-02-07
        {0x100000005LL, 5},  // beyond 2106 the high half is lost
    };
    TempDir dir;
    CMessageList list;
    for (const Case& c : cases) {
        CMsg m = Record(c.written, 0, 0, 0, 1234, 0, 1, "x");
        list.AddMessage(m);
    }
    const std::string path = dir.File("y2038.kvx");
    ASSERT_TRUE(SaveListFile(path, list).ok);
    CMessageList back;
    Load(path, back);
    // None of the five is rejected as a wrong line, so index i of the reloaded list matches case
    // i.
    ASSERT_EQ(back.Count(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(back[i].time, cases[i].read) << i;
}

TEST(ListFileLoad, EachFieldIsTestedAndWrongLinesAreReportedByNumber) {
    // The one good line has kind 0x24 (mode 4, source 2), rate 2, function 3 and type 2, each at
    // its largest accepted value. Each other line breaks one field: mode 5; source 0xB or 0x10
    // from kinds B0 and 100; rate 3 or ffffffff; function 4; type 3; and type -1, which reads as
    // ffffffff. An empty line, six fields, a non-hex field or plain text counts as a missing
    // field.
    struct Case {
        const char* line;
        ListLineError error;
    } cases[] = {
        {"0\t1\t24\t2\t5\t3\t2\tok: mode 4 from CH2", ListLineError::kNone},
        {"0\t1\t5\t0\t5\t0\t0\t", ListLineError::kBadMode},
        {"0\t1\tB0\t0\t5\t0\t0\t", ListLineError::kBadSource},
        {"0\t1\t100\t0\t5\t0\t0\t", ListLineError::kBadSource},
        {"0\t1\t0\t3\t5\t0\t0\t", ListLineError::kBadRate},
        {"0\t1\t0\tffffffff\t5\t0\t0\t", ListLineError::kBadRate},
        {"0\t1\t0\t0\t5\t4\t0\t", ListLineError::kBadFunction},
        {"0\t1\t0\t0\t5\t0\t3\t", ListLineError::kBadType},
        {"0\t1\t0\t0\t5\t0\t-1\t", ListLineError::kBadType},
        {"", ListLineError::kMissingField},
        {"0\t1\t0\t0\t5\t0", ListLineError::kMissingField},
        {"0\t1\tzz\t0\t5\t0\t0\t", ListLineError::kMissingField},
        {"text only", ListLineError::kMissingField},
    };
    std::string file;
    for (const Case& c : cases)
        file += std::string(c.line) + "\r\n";
    TempDir dir;
    WriteAll(dir.File("errors.kvx"), file);

    CMessageList list;
    const Loaded l = Load(dir.File("errors.kvx"), list);
    // Line numbers start at 1, so the nth case is reported as line n, and only wrong lines appear.
    std::vector<std::pair<uint64_t, ListLineError>> expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].error != ListLineError::kNone)
            expected.emplace_back(i + 1, cases[i].error);
    }
    EXPECT_EQ(l.asked, expected);
    // Wrong lines that the callback skips leave the status at kOk. lines counts all 13 lines read,
    // and wrongLines the 12 reported.
    EXPECT_EQ(l.result.status, ListLoadResult::kOk);
    EXPECT_EQ(l.result.lines, std::size(cases));
    EXPECT_EQ(l.result.wrongLines, expected.size());
    // Only the first line became a record.
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0].text, "ok: mode 4 from CH2");
}

TEST(ListFileLoad, SkipGoesOnWithTheNextLineAndStopKeepsTheLinesBefore) {
    const std::string file =
        "0\t10\t0\t1\t1\t0\t1\tone\r\n"
        "1\t11\t0\t3\t2\t0\t1\trate 3\r\n"
        "2\t12\t0\t1\t3\t0\t1\tthree\r\n"
        "\r\n"
        "4\t14\t0\t1\t5\t0\t1\tfive\r\n";
    TempDir dir;
    WriteAll(dir.File("a.kvx"), file);

    CMessageList skipped;
    const Loaded s = Load(dir.File("a.kvx"), skipped, true);
    EXPECT_EQ(s.asked, (std::vector<std::pair<uint64_t, ListLineError>>{
                           {2, ListLineError::kBadRate}, {4, ListLineError::kMissingField}}));
    ASSERT_EQ(skipped.Count(), 3u);
    EXPECT_EQ(skipped[0].text, "one");
    EXPECT_EQ(skipped[1].text, "three");
    EXPECT_EQ(skipped[2].text, "five");

    CMessageList stopped;
    const Loaded t = Load(dir.File("a.kvx"), stopped, false);
    EXPECT_EQ(t.result.status, ListLoadResult::kStopped);
    // stoppedAt is the 1-based number of the line at which the callback said stop.
    EXPECT_EQ(t.result.stoppedAt, 2u);
    EXPECT_EQ(t.asked.size(), 1u);
    ASSERT_EQ(stopped.Count(), 1u);
    EXPECT_EQ(stopped[0].text, "one");
}

TEST(ListFileLoad, ReadsFieldsTheWayTheCFormatDoes) {
    // The seven numbers are read as %x reads them. Blanks may separate them, 0x or 0X prefixes and
    // a sign are accepted, and values wrap modulo 2^32, so hex 123456789 keeps 23456789 and -1
    // becomes FFFFFFFF, stored in time as a non-negative value. The text starts right after the
    // seventh tab and keeps leading blanks and further tabs; without that tab it is empty.
    struct Case {
        const char* line;
        int64_t time;
        uint32_t address;
        const char* text;
    } cases[] = {
        {"0 1 0 0 2a 0 0", 1, 0x2a, ""},                  // blanks between numbers, no 7th tab
        {"0\t0x10\t0\t0\t0X2A\t0\t0\tx", 16, 0x2a, "x"},  // 0x prefixes
        {"0\t-1\t0\t0\t+2a\t0\t0\tneg", 0xFFFFFFFF, 0x2a, "neg"},  // signs
        {"0\t123456789\t0\t0\t1\t0\t0\t", 0x23456789, 1, ""},      // modulo 2^32
        {"  0\t1\t0\t0\t1\t0\t0\t  lead ", 1, 1, "  lead "},
        {"0\t1\t0\t0\t1\t0\t0\t\t", 1, 1, "\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Starts at 99 so the test shows that the parser wrote the record number.
        uint32_t number = 99;
        CMsg m;
        ASSERT_EQ(ParseListLine(c.line, number, m), ListLineError::kNone);
        EXPECT_EQ(number, 0u);
        EXPECT_EQ(m.time, c.time);
        EXPECT_EQ(m.address, c.address);
        EXPECT_EQ(m.text, c.text);
    }
}

// One LF-ended line, one CR LF line and a last line with no ending all load, and the CR does not
// end up in the text.
TEST(ListFileLoad, AcceptsLfAndCrLfAndALastLineWithoutLineEnd) {
    TempDir dir;
    WriteAll(dir.File("mixed.kvx"),
             "0\t1\t0\t0\t1\t0\t2\tlf\n1\t2\t0\t0\t2\t0\t2\tcrlf\r\n2\t3\t0\t0\t3\t0\t2\tlast");
    CMessageList list;
    const Loaded l = Load(dir.File("mixed.kvx"), list);
    EXPECT_TRUE(l.asked.empty());
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list[0].text, "lf");
    EXPECT_EQ(list[1].text, "crlf");
    EXPECT_EQ(list[2].text, "last");
}

TEST(ListFileLoad, ATimeOfZeroBecomesNowAndTheFrontCutApplies) {
    TempDir dir;
    std::string file;
    // Writes 500 records with addresses 100 to 599; only the last has time 0.
    for (int i = 0; i < 500; ++i) {
        AppendListLine(file, i, Record(i == 499 ? 0 : 1000 + i, 0, 1, 1, 100 + i, 0, 1, "r"));
    }
    WriteAll(dir.File("500.kvx"), file);
    CMessageList list;
    // With the clock fixed, a loaded time of 0 becomes 1750000000, which the last record shows.
    list.SetClock([] { return int64_t{1750000000}; });
    list.SetCut(1, 100);
    // loaded counts all 500 parsed records even though the cut of 100 drops the first 400.
    // Positions keep counting through the cut, so the first kept record, address 500, sits at
    // position 400.
    const Loaded l = Load(dir.File("500.kvx"), list);
    EXPECT_EQ(l.result.loaded, 500u);
    ASSERT_EQ(list.Count(), 100u);
    EXPECT_EQ(list[0].address, 500u);
    EXPECT_EQ(list.FirstPosition(), 400u);
    EXPECT_EQ(list[99].time, 1750000000);
}

// A text of 3 << 20 bytes spans several reads. It must come back whole, and the next line must
// start where it ended.
TEST(ListFileLoad, LinesLongerThanTheReadBufferArePiecedTogether) {
    TempDir dir;
    const std::string text(3 << 20, 'x');  // three read buffers
    WriteAll(dir.File("long.kvx"),
             "0\t1\t0\t0\t1\t0\t2\t" + text + "\r\n0\t1\t0\t0\t2\t0\t2\tb\r\n");
    CMessageList list;
    Load(dir.File("long.kvx"), list);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0].text, text);
    EXPECT_EQ(list[1].text, "b");
}

TEST(ListFileLoad, ProgressRunsUpToTheFileLengthIn256ByteUnits) {
    TempDir dir;
    std::string file;
    for (int i = 0; i < 1000; ++i)
        AppendListLine(file, i, Record(1, 0, 1, 1, i, 0, 1, "abc"));
    WriteAll(dir.File("p.kvx"), file);
    CMessageList list;
    std::vector<uint64_t> values;
    uint64_t maximum = 0;
    // No line callback is given here. The progress callback receives the current value and the
    // maximum on each call.
    LoadListFile(dir.File("p.kvx"), list, {}, [&](uint64_t v, uint64_t m) {
        values.push_back(v);
        maximum = m;
    });
    // The maximum is the file length divided by 256, rounded down.
    EXPECT_EQ(maximum, file.size() / 256);
    ASSERT_EQ(values.size(), 1u + 16u);  // the start, then records 0, 64, ..., 960
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_LE(values.back(), maximum);
}

TEST(ListFileLoad, AMissingFileCannotBeOpened) {
    TempDir dir;
    CMessageList list;
    // Opening fails with kCannotOpen, and the system error code is kept in error.
    const ListLoadResult r = LoadListFile(dir.File("none.kvx"), list);
    EXPECT_EQ(r.status, ListLoadResult::kCannotOpen);
    EXPECT_NE(r.error, 0);
}

// A save that fails halfway (here: the file size limit, as a full disk would) must leave the
// previous list file as it was and no temporary file behind.
TEST(ListFileSave, AnInterruptedSaveKeepsThePreviousFile) {
    TempDir dir;
    const std::string path = dir.File("keep.kvx");
    CMessageList small;
    CMsg m = Record(1, 0, 1, 1, 1, 0, 2, "old");
    small.AddMessage(m);
    // This first save is small enough to pass the size limit set below.
    ASSERT_TRUE(SaveListFile(path, small).ok);
    const std::string before = ReadAll(path);

    CMessageList big;
    // 20000 records of over 100 bytes each are far beyond the 64 KiB limit, so the write must fail
    // partway.
    for (int i = 0; i < 20000; ++i) {
        CMsg r = Record(1, 0, 1, 1, i, 0, 2, std::string(100, 'n'));
        big.AddMessage(r);
    }
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the test
    // process.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const ListSaveResult r = SaveListFile(path, big);
    // The limit and the handler are restored before any check, so a failing expectation cannot
    // leave them in place.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error, 0);
    EXPECT_EQ(ReadAll(path), before);
    // Counts every entry left in the directory; only keep.kvx may remain.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "the temporary file must be removed";
}

TEST(ListFileSave, AnUnwritableDirectoryFailsWithoutTouchingAnything) {
    TempDir dir;
    CMessageList list;
    // The parent directories do not exist and are not created, so the save fails with ENOENT.
    const ListSaveResult r = SaveListFile(dir.File("no/such/dir/x.kvx"), list);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, ENOENT);
}

// A file beyond the loader's bounds is refused at the line that passes them, with the
// records before it kept: a line of unbounded length, more lines than a list file may hold.
// A device that never ends is refused before it is read.
TEST(ListFileLoad, FilesBeyondTheBoundsAreRefusedWithTheRecordsBeforeKept) {
    TempDir dir;
    const std::string good = "0\t1\t0\t0\t1\t0\t2\tkept\r\n";
    WriteAll(dir.File("long.kvx"), good + std::string(kListMaxLineLength + 1, 'x'));
    {
        std::string many = good;
        // The good line plus kListMaxLines - 1 empty lines reaches exactly the limit; appending
        // one more good line passes it.
        many.append(kListMaxLines - 1, '\n');  // empty lines, each a wrong line
        WriteAll(dir.File("many-ok.kvx"), many);
        many += good;
        WriteAll(dir.File("many.kvx"), many);
    }
    // No callback is passed, so the empty lines are skipped and many-ok.kvx still ends with kOk.
    // /dev/zero is refused before any read. ListLoadErrorText is empty exactly when the status is
    // kOk; otherwise it names the cause.
    struct Case {
        std::string path;
        ListLoadResult::Status status;
        uint64_t loaded;
        const char* text;
    } cases[] = {
        {"/dev/zero", ListLoadResult::kCannotOpen, 0, "not a regular file"},
        {dir.File("long.kvx"), ListLoadResult::kLineTooLong, 1, "line 2"},
        {dir.File("many.kvx"), ListLoadResult::kTooManyLines, 1, "16777216 lines"},
        {dir.File("many-ok.kvx"), ListLoadResult::kOk, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CMessageList list;
        const ListLoadResult r = LoadListFile(c.path, list);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.loaded, c.loaded);
        EXPECT_EQ(list.Count(), c.loaded);
        const std::string text = ListLoadErrorText(r);
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        EXPECT_EQ(text.empty(), c.status == ListLoadResult::kOk);
    }
}

}  // namespace
}  // namespace varlo
