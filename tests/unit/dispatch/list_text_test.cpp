// The Copy command's clipboard text and the printout's lines: which entries are copied and in
// what order, long texts, aliases from the table, the progress steps, the print columns and
// the page split.
#include <gtest/gtest.h>

#include "clipboard_text.h"
#include "dispatch_host.h"
#include "print_lines.h"
#include "record_format.h"

namespace varlo {
namespace {

using test::MonitorTest;

// Builds on MonitorTest's monitor, record list and alias table. Expected text is always assembled
// from FormatRecordLine, so these tests check which lines the clipboard holds and in what order,
// not how a single line looks.
class ClipboardTextTest : public MonitorTest {
  protected:
    // Ten shown records, addresses 100..109, texts "m0".."m9".
    void ShowTen() {
        for (uint32_t i = 0; i < 10; ++i)
            Add(100 + i, "m" + std::to_string(i));
        // Add only puts records into the list; entries appear after DispatchNewMessages, and the
        // assertion stops the test early if any of the ten failed to show.
        monitor.DispatchNewMessages();
        ASSERT_EQ(monitor.Entries().Count(), 10u);
    }
    // Formats the entry at its current list position, so after a sort LineOf(0) is whatever entry
    // now sits first.
    std::string LineOf(size_t entry, const std::string& alias = "") {
        return FormatRecordLine(*monitor.Entries().Record(entry), alias);
    }
};

TEST_F(ClipboardTextTest, SelectedEntriesInListOrderEachEndingInCrLf) {
    ShowTen();
    std::vector<bool> selected(10, false);
    selected[7] = selected[2] = selected[5] = true;
    const std::string text = BuildClipboardText(monitor.Entries(), aliases, selected);
    EXPECT_EQ(text, LineOf(2) + LineOf(5) + LineOf(7));
    // After sorting by address descending the same selection copies in the new order.
    monitor.SortByColumn(kColAddress);
    // The first click on the address column sorts ascending and the second descending, so
    // addresses 109 and 108 lead and flags 0 and 1 now copy those two.
    monitor.SortByColumn(kColAddress);
    ASSERT_EQ(monitor.Entries().Record(0)->address, 109u);
    std::vector<bool> top(10, false);
    top[0] = top[1] = true;
    EXPECT_EQ(BuildClipboardText(monitor.Entries(), aliases, top), LineOf(0) + LineOf(1));
}

TEST_F(ClipboardTextTest, NoSelectionVectorCopiesEveryEntryAndEmptyListGivesNothing) {
    // An empty selection vector means every entry; with no entries at all that is the empty
    // string.
    EXPECT_EQ(BuildClipboardText(monitor.Entries(), aliases, {}), "");
    ShowTen();
    std::string all;
    for (size_t i = 0; i < 10; ++i)
        all += LineOf(i);
    EXPECT_EQ(BuildClipboardText(monitor.Entries(), aliases, {}), all);
    // A selection that selects nothing copies nothing (it is not "all").
    EXPECT_EQ(BuildClipboardText(monitor.Entries(), aliases, std::vector<bool>(10, false)), "");
}

TEST_F(ClipboardTextTest, LinesLongerThanTheGrowthStepAreComplete) {
    // Two texts well over a thousand characters, with a short one between, must appear whole, each
    // ending in CR LF, in list order.
    const std::string long1(1500, 'A');
    const std::string long2(3000, 'B');
    Add(1, long1);
    Add(2, "short");
    Add(3, long2);
    monitor.DispatchNewMessages();
    const std::string text = BuildClipboardText(monitor.Entries(), aliases, {});
    EXPECT_EQ(text, LineOf(0) + LineOf(1) + LineOf(2));
    EXPECT_NE(text.find(long1 + "\r\n"), std::string::npos);
    EXPECT_NE(text.find(long2 + "\r\n"), std::string::npos);
}

TEST_F(ClipboardTextTest, AliasComesFromTheTableAsItStandsNow) {
    ShowTen();
    // The alias is added after dispatch, yet the copied line carries it, so the builder looks each
    // address up in the table at copy time.
    aliases.Add({103, 0, "Fire", ""});
    std::vector<bool> selected(10, false);
    selected[3] = true;
    EXPECT_EQ(BuildClipboardText(monitor.Entries(), aliases, selected), LineOf(3, "Fire"));
}

TEST_F(ClipboardTextTest, ProgressEvery64thEntry) {
    for (uint32_t i = 0; i < 130; ++i)
        Add(i + 1, "x");
    monitor.DispatchNewMessages();
    std::vector<size_t> steps;
    BuildClipboardText(monitor.Entries(), aliases, {}, [&](size_t i) { steps.push_back(i); });
    // With 130 entries the callback fires at indices 0, 64 and 128: each index that is a multiple
    // of 64, starting at the first entry.
    EXPECT_EQ(steps, (std::vector<size_t>{0, 64, 128}));
}

TEST(PrintLines, ColumnsOfAnEntryLine) {
    CMsg m;
    m.time = 1700000000;
    // The kind packs the mode into the low four bits and the source above them, as AddWith in the
    // monitor tests does: here mode 1, source 2.
    m.kind = 1 | (2u << 4);
    m.address = 42;
    m.function = 3;
    m.text = "Hello";
    // As the expected tails show, rate index 2, 0, 1 prints 512, 2400, 1200 bit/s, and type 1, 2,
    // 0 prints Num, Alpha, Beep. Each tail follows the formatted time.
    struct Case {
        uint32_t rate, type;
        std::string alias, expectedTail;
    } cases[] = {
        // 512 bit/s right-aligned in five columns (the clipboard pads it on the right).
        {2, 1, "Fire", "   512 0000042 Fire      3 (Num  ) Hello"},
        {0, 2, "", "  2400 0000042           3 (Alpha) Hello"},
        // Aliases are cut to nine characters.
        {1, 0, "Brigade Station 7", "  1200 0000042 Brigade S 3 (Beep ) Hello"},
    };
    for (const Case& c : cases) {
        m.rateIndex = c.rate;
        m.msgType = c.type;
        EXPECT_EQ(FormatPrintLine(m, c.alias), FormatTime(m.time) + c.expectedTail) << c.alias;
    }
    m.rateIndex = 2;
    // The clipboard line keeps the same rate but tab-separated and left-aligned in five columns,
    // "512  " between tabs.
    EXPECT_NE(FormatRecordLine(m, "").find("\t512  \t"), std::string::npos);
}

TEST(PrintLines, HeaderColumnsArePaddedAndCut) {
    // Columns are cut or padded to widths 14, 5, 7, 9 and 9, with one space after each. The
    // message is last and not padded, so empty trailing titles still leave their spaces.
    EXPECT_EQ(FormatPrintHeader("Time", "Bit/s", "Address", "Alias", "Function", "Message"),
              "Time           Bit/s Address Alias     Function  Message");
    EXPECT_EQ(FormatPrintHeader("Zeit", "Bit/s", "Adresse", "Alias", "Funktion", "Nachricht"),
              "Zeit           Bit/s Adresse Alias     Funktion  Nachricht");
    EXPECT_EQ(FormatPrintHeader("A very long time title", "Bit/s/x", "Addresses", "", "", ""),
              "A very long ti Bit/s Address                     ");
}

TEST(PrintLines, PagesHold52Entries) {
    struct Case {
        size_t entries;
        int pages;
    } cases[] = {{0, 1}, {1, 1}, {51, 1}, {52, 2}, {53, 2}, {104, 3}, {105, 3}};
    // Pages are entries / 52 + 1. For example, 52 entries give two pages, the second of them
    // empty, and 104 give three.
    for (const Case& c : cases)
        EXPECT_EQ(PrintPageCount(c.entries), c.pages) << c.entries;
    size_t first, end;
    // Each page is a half-open range [first, end): page 1 of 53 entries is 0..52 and page 2 is
    // 52..53.
    PrintPageRange(1, 53, first, end);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(end, 52u);
    PrintPageRange(2, 53, first, end);
    EXPECT_EQ(first, 52u);
    EXPECT_EQ(end, 53u);
    PrintPageRange(2, 52, first, end);  // the offered empty last page
    EXPECT_EQ(first, end);
    // A page past the last one gives an empty range rather than failing.
    PrintPageRange(9, 53, first, end);
    EXPECT_EQ(first, end);
}

}  // namespace
}  // namespace varlo
