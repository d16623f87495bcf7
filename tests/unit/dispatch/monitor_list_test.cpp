// Monitor-list entries: the eight column texts, sorting by each column with the header-click
// rule, Find, and the copies kept of records the front cut removed.
#include <gtest/gtest.h>

#include "dispatch_host.h"
#include "monitor_sort.h"
#include "record_format.h"

namespace varlo {
namespace {

using test::MonitorTest;

// ColumnText gives the shown text of each of the kColumnCount columns for a record and the alias
// passed in.
TEST(MonitorColumns, TextsOfARecord) {
    CMsg m;
    m.time = 1700000000;
    // Mode 2 in the low bits shows as "TELMI" and source 1 as "CH1". Rate index 2 shows as "512",
    // the address is zero-padded to seven digits, and function 3 with type 1 reads "3 (Num)".
    m.kind = 2 | (1u << 4);
    m.rateIndex = 2;
    m.address = 42;
    m.function = 3;
    m.msgType = 1;
    m.text = "0815";
    const std::string expected[kColumnCount] = {
        FormatTime(1700000000), "CH1", "TELMI", "512", "0000042", "Alias", "3 (Num)", "0815"};
    for (int c = 0; c < kColumnCount; ++c) {
        EXPECT_EQ(CMonitorList::ColumnText(m, "Alias", c), expected[c]) << c;
    }
}

// The time column's first click sorts descending and every other column's first click ascending.
// Repeated clicks on one column toggle, and moving to another column starts again from that
// column's first direction.
TEST(MonitorSortState, FirstClickOnTimeSortsDescendingThenAlternates) {
    SortState s;
    s.Click(0);
    EXPECT_FALSE(s.sortAscending);
    s.Click(0);
    EXPECT_TRUE(s.sortAscending);
    s.Click(0);
    EXPECT_FALSE(s.sortAscending);
    s.Click(3);
    EXPECT_TRUE(s.sortAscending);
    s.Click(3);
    EXPECT_FALSE(s.sortAscending);
    s.Click(4);
    EXPECT_TRUE(s.sortAscending);
}

// Four records at list positions 0..3 with all arrival times equal. Three addresses have aliases,
// and address 4000000000 has none.
class MonitorSortTest : public MonitorTest {
  protected:
    void SetUp() override {
        aliases.Add({30, 0, "bravo", ""});
        aliases.Add({10, 0, "Alpha", ""});
        aliases.Add({20, 0, "charlie", ""});
        // position: address, rate index, source, mode, function, text
        AddWith(30, 0, 2, 1, 2, "beta");
        AddWith(10, 2, 0, 4, 0, "Alpha");
        AddWith(20, 1, 1, 0, 3, "gamma");
        // An address above the signed 32-bit range checks that addresses compare unsigned; having
        // no alias, it also sorts first by alias.
        AddWith(4000000000u, 1, 1, 2, 1, "ALPHA2");
        monitor.DispatchNewMessages();
    }
    void AddWith(uint32_t address, uint32_t rate, uint32_t source, uint32_t mode, uint32_t function,
                 std::string text) {
        CMsg m;
        m.time = 1000;
        m.kind = mode | (source << 4);
        m.rateIndex = rate;
        m.address = address;
        m.function = function;
        m.text = std::move(text);
        list.AddMessage(m);
    }
    // List positions of the entries in display order, used as each entry's identity when checking
    // a sort.
    std::vector<uint64_t> Positions() const {
        std::vector<uint64_t> p;
        for (size_t i = 0; i < monitor.Entries().Count(); ++i) {
            p.push_back(monitor.Entries().Entry(i).position);
        }
        return p;
    }
};

TEST_F(MonitorSortTest, EachColumnAscendingThenDescending) {
    struct Case {
        int column;
        std::vector<uint64_t> ascending;
    } cases[] = {
        {kColTime, {0, 1, 2, 3}},     {kColSource, {1, 2, 3, 0}},
        {kColType, {2, 0, 3, 1}},     {kColRate, {1, 2, 3, 0}},  // 512 before 1200 before 2400
        {kColAddress, {1, 2, 0, 3}},                             // unsigned: 4000000000 last
        {kColAlias, {3, 1, 0, 2}},  // "" < Alpha < bravo < charlie, case ignored
        {kColFunction, {1, 3, 0, 2}}, {kColMessage, {1, 3, 0, 2}},  // Alpha < ALPHA2 < beta < gamma
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // Resetting to time ascending first puts all equal-time entries back in arrival order, so
        // each column's ties start from a known order.
        SortMonitorList(monitor.Entries(), kColTime, true, {});  // ties keep arrival order
        SortMonitorList(monitor.Entries(), c.column, true,
                        [this](uint32_t a) { return aliases.Lookup(a); });
        EXPECT_EQ(Positions(), c.ascending);
        SortMonitorList(monitor.Entries(), c.column, false,
                        [this](uint32_t a) { return aliases.Lookup(a); });
        std::vector<uint64_t> descending = c.ascending;
        std::reverse(descending.begin(), descending.end());
        // A stable sort keeps tied entries in arrival order in both directions, so the reversed
        // ascending list needs the tie swapped back. For rate, 1,2,3,0 reversed is 0,3,2,1, and
        // with the swap it becomes 0,2,3,1.
        if (c.column == kColRate || c.column == kColSource) {
            std::swap(descending[1], descending[2]);  // the tie 2, 3 keeps its order
        }
        EXPECT_EQ(Positions(), descending);
    }
}

TEST_F(MonitorSortTest, EqualEntriesKeepTheirOrder) {
    // Rate: positions 2 and 3 are both 1200; stable in both directions.
    SortMonitorList(monitor.Entries(), kColRate, false, {});
    // Descending by bit/s: 2400 (position 0), the two 1200s in arrival order (2, 3), then 512 (1).
    EXPECT_EQ(Positions(), (std::vector<uint64_t>{0, 2, 3, 1}));
}

TEST_F(MonitorSortTest, LongTextsThatDifferOnlyAtTheirEndSortBothWays) {
    // Texts from a list file can be megabytes long and share all but their last byte.
    const std::string common(4 << 20, 'x');
    AddWith(1, 0, 0, 0, 0, common + "b");
    AddWith(2, 0, 0, 0, 0, common + "a");
    monitor.DispatchNewMessages();
    SortMonitorList(monitor.Entries(), kColMessage, true, {});
    // Positions 4 and 5 hold the long "x…" texts and sort after gamma, "a" before "b". They have
    // no ties, so descending is the exact reverse.
    EXPECT_EQ(Positions(), (std::vector<uint64_t>{1, 3, 0, 2, 5, 4}));
    SortMonitorList(monitor.Entries(), kColMessage, false, {});
    EXPECT_EQ(Positions(), (std::vector<uint64_t>{4, 5, 2, 0, 3, 1}));
}

TEST_F(MonitorSortTest, AliasSortUsesTheTableNotTheShownText) {
    // Address 10 now maps to "zulu" in the table, while the entry still shows "Alpha". The sort
    // must read the table, giving "" < bravo < charlie < zulu.
    aliases.RemoveAddress(10);
    aliases.Add({10, 0, "zulu", ""});
    SortMonitorList(monitor.Entries(), kColAlias, true,
                    [this](uint32_t a) { return aliases.Lookup(a); });
    EXPECT_EQ(Positions(), (std::vector<uint64_t>{3, 0, 2, 1}));
    // The shown alias text of the entry for address 10, now at index 3, is not refreshed by the
    // sort.
    EXPECT_EQ(monitor.Entries().ColumnText(3, kColAlias), "Alpha");
}

TEST_F(MonitorSortTest, HeaderClicksThroughTheMonitor) {
    // Through the monitor the header rule applies: the first time click gives descending order
    // 3,2,1,0, and the second ascending.
    monitor.SortByColumn(kColTime);
    EXPECT_EQ(Positions(), (std::vector<uint64_t>{3, 2, 1, 0}));
    monitor.SortByColumn(kColTime);
    EXPECT_EQ(Positions(), (std::vector<uint64_t>{0, 1, 2, 3}));
}

TEST_F(MonitorTest, FindIgnoresCaseAndLooksAtTheFirst299Characters) {
    Add(1, "first");
    Add(2, "xxABxx");
    Add(3, std::string(299, '.') + "late");
    Add(4, std::string(295, '.') + "late");
    monitor.DispatchNewMessages();
    // Find returns the first entry index at or after the start that matches case-insensitively, or
    // -1. Starting at 2 skips "xxABxx".
    EXPECT_EQ(monitor.Entries().Find("ab", 0), 1);
    EXPECT_EQ(monitor.Entries().Find("ab", 2), -1);
    // "late" at offset 299 lies past the searched span, but the one at 295 ends at character 299
    // and is found in entry 3.
    EXPECT_EQ(monitor.Entries().Find("LATE", 0), 3);
    // The seven-digit address text is searched too: "0000002" finds the entry for address 2.
    EXPECT_EQ(monitor.Entries().Find("0000002", 0), 1);
}

TEST_F(MonitorTest, CutRecordsAreKeptOnlyWhileAnEntryShowsThem) {
    // With this filter only the "show" records become entries, as the final count of two confirms.
    list.SetCut(1, 2);
    host.settings.filterfct = 1;
    host.settings.filter = "show";
    Add(1, "show a");
    Add(2, "hide");
    monitor.DispatchNewMessages();
    Add(3, "show b");  // cuts record 0, which has an entry
    Add(4, "hide");    // cuts record 1, which has none
    monitor.DispatchNewMessages();
    ASSERT_EQ(monitor.Entries().Count(), 2u);
    ASSERT_NE(monitor.Entries().Record(0), nullptr);
    EXPECT_EQ(monitor.Entries().Record(0)->text, "show a");
    // Record takes an entry index, while RecordAt gives null here for the cut "hide" record, which
    // never had an entry. So no copy was kept for it.
    EXPECT_EQ(monitor.Entries().RecordAt(1), nullptr);
    // Deleting the only entry that shows the cut "show a" record drops its kept copy as well.
    monitor.Delete({0});
    EXPECT_EQ(monitor.Entries().RecordAt(0), nullptr) << "the copy goes with its entry";
}

// An item model sees every change announced before and after.
struct CountingObserver : MonitorObserver {
    std::vector<std::string> events;
    void BeginAppend(size_t i) override { events.push_back("+" + std::to_string(i)); }
    void BeginRemove(size_t f, size_t l) override {
        events.push_back("-" + std::to_string(f) + ".." + std::to_string(l));
    }
    void BeginReset() override { events.push_back("reset"); }
    void BeginReorder() override { events.push_back("reorder"); }
    void EntryChanged(size_t i) override { events.push_back("changed" + std::to_string(i)); }
};

TEST_F(MonitorTest, TheObserverHearsOfEveryChange) {
    CountingObserver o;
    monitor.Entries().SetObserver(&o);
    // Caps the visible list at four entries: each append beyond that removes the first entry.
    host.settings.cutvislist = 1;
    host.settings.cutvislistnum = 4;
    for (uint32_t a = 1; a <= 5; ++a)
        Add(a, "t");
    monitor.DispatchNewMessages();
    monitor.Delete({0, 2, 3});
    monitor.Entries().SetAlias(0, "new");
    monitor.SortByColumn(kColAddress);
    monitor.Rebuild();
    // The fifth record reports "-0..0" before "+3". Deleting 0, 2 and 3 reports contiguous runs,
    // highest first. Rebuild reports a reset and then replays all five records under the same cap,
    // bringing the deleted ones back.
    EXPECT_EQ(o.events, (std::vector<std::string>{"+0", "+1", "+2", "+3", "-0..0", "+3", "-2..3",
                                                  "-0..0", "changed0", "reorder", "reset", "+0",
                                                  "+1", "+2", "+3", "-0..0", "+3"}));
    // Detached before the local observer goes out of scope.
    monitor.Entries().SetObserver(nullptr);
}

}  // namespace
}  // namespace varlo
