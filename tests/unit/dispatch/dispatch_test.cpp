// DispatchNewMessages: the filter stage under each filter function with and without totop,
// the actions, repeated calls, the visible-list cut, Stop and catch-up, Rebuild and Delete,
// and records added to a list whose front is being cut.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "dispatch_host.h"
#include "filter_stage.h"

namespace varlo {
namespace {

using test::MonitorTest;

// Adds four records, each reaching the filter by a different field: address, text, neither, and
// alias.
class FilterStageTest : public MonitorTest {
  protected:
    void AddFour() {
        // The alias gives address 43 a text that neither its address nor its message contains, so
        // only the alias field can match "fire".
        aliases.Add({43, 0, "Fire brigade", ""});
        Add(1234567, "hello");             // address hit
        Add(7654321, "call 1234567 now");  // text hit
        Add(42, "other");
        Add(43, "x");  // alias "Fire brigade"
    }
};

// From the table: with filter function 1 or 2, the program starts for each shown record. With 0 or
// an out-of-range value, it starts only for matching records and only with totop. BringToFront
// runs once per matching record whenever totop is set, so it runs twice for "1234567". An empty
// filter shows everything and triggers no action.
TEST_F(FilterStageTest, FilterFunctionsAndActions) {
    struct Case {
        const char* name;
        int filterfct;
        int totop;
        const char* filter;
        std::vector<uint32_t> shown;
        int fronts;
        std::vector<uint32_t> started;
    } cases[] = {
        {"accept", 1, 0, "1234567", {1234567, 7654321}, 0, {1234567, 7654321}},
        {"accept+totop", 1, 1, "1234567", {1234567, 7654321}, 2, {1234567, 7654321}},
        {"reject", 2, 0, "1234567", {42, 43}, 0, {42, 43}},
        {"reject+totop", 2, 1, "1234567", {42, 43}, 2, {42, 43}},
        {"none+totop", 0, 1, "1234567", {1234567, 7654321, 42, 43}, 2, {1234567, 7654321}},
        {"none", 0, 0, "1234567", {1234567, 7654321, 42, 43}, 0, {}},
        {"accept by alias", 1, 0, "fire", {43}, 0, {43}},
        {"accept by function text",
         1,
         0,
         "0 (alpha)",
         {1234567, 7654321, 42, 43},
         0,
         {1234567, 7654321, 42, 43}},
        {"end of field", 1, 0, "567$", {1234567}, 0, {1234567}},
        {"separators only", 1, 0, ",;:", {1234567, 7654321, 42, 43}, 0, {1234567, 7654321, 42, 43}},
        {"second pattern", 1, 0, "nomatch;^oth", {42}, 0, {42}},
        {"empty filter", 1, 1, "", {1234567, 7654321, 42, 43}, 0, {}},
        {"bad pattern matches nothing",
         2,
         0,
         "[abc",
         {1234567, 7654321, 42, 43},
         0,
         {1234567, 7654321, 42, 43}},
        // Values outside 0..2 act as No Filter.
        {"fct 3", 3, 0, "1234567", {1234567, 7654321, 42, 43}, 0, {}},
        {"fct -1 + totop", -1, 1, "1234567", {1234567, 7654321, 42, 43}, 2, {1234567, 7654321}},
    };
    AddFour();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host is reset for each case, so its counters and settings start fresh.
        host = test::RecordingHost();
        host.settings.filterfct = c.filterfct;
        host.settings.totop = c.totop;
        host.settings.filter = c.filter;
        host.settings.startprg = 1;
        host.settings.programname = "/bin/prog";
        // Rebuild judges all four records again under this case's settings, so no case depends on
        // the one before.
        monitor.Rebuild();
        EXPECT_EQ(EntryAddresses(), c.shown);
        EXPECT_EQ(host.fronts, c.fronts);
        std::vector<uint32_t> started;
        for (const auto& s : host.started) {
            EXPECT_EQ(s.first, "/bin/prog");
            started.push_back(s.second);
        }
        EXPECT_EQ(started, c.started);
        // Each record's own shown flag must agree with whether its address is among the expected
        // entries.
        for (uint64_t p = list.FirstPosition(); p < list.EndPosition(); ++p) {
            const bool isShown = std::find(c.shown.begin(), c.shown.end(),
                                           list.AtPosition(p)->address) != c.shown.end();
            EXPECT_EQ(list.AtPosition(p)->shown, isShown ? 1u : 0u) << p;
        }
    }
}

// The filter matches and a program is named, but startprg is left at 0, so nothing starts.
TEST_F(FilterStageTest, WithoutStartprgNoProgramStarts) {
    AddFour();
    host.settings.filterfct = 1;
    host.settings.filter = "1234567";
    host.settings.programname = "/bin/prog";
    monitor.DispatchNewMessages();
    EXPECT_TRUE(host.started.empty());
}

// The separators are comma, semicolon, colon, tab, line feed and carriage return. Runs of them
// give no empty patterns, and spaces do not separate, so " a b " stays one pattern.
TEST(FilterSplit, SeparatorsAndRuns) {
    EXPECT_EQ(SplitFilter("a,b;c:d\te\nf\rg"),
              (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}));
    EXPECT_EQ(SplitFilter(",,a,,;b,"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(SplitFilter(",,,").empty());
    EXPECT_EQ(SplitFilter(" a b "), (std::vector<std::string>{" a b "}));
}

// The address is padded to seven digits and the function reads "function (type name)". An empty
// alias still yields a field holding just the line feed.
TEST(FilterMatchTexts, FourFieldsEachEndingInALineFeed) {
    CMsg m;
    m.address = 42;
    m.function = 3;
    m.msgType = 1;
    m.text = "0815";
    const auto t = MatchTexts(m, "Alias");
    EXPECT_EQ(t[0], "0000042\n");
    EXPECT_EQ(t[1], "0815\n");
    EXPECT_EQ(t[2], "3 (Num)\n");
    EXPECT_EQ(t[3], "Alias\n");
    EXPECT_EQ(MatchTexts(m, "")[3], "\n");
}

// The second pass starts at position 2, so records 0 and 1 are not judged again. Only 0 and 2 pass
// "keep", and 102 has no alias, hence the empty string. The counts report 2 entries against 3
// records in the list.
TEST_F(MonitorTest, EachRecordIsJudgedOnceAndTheAliasIsShown) {
    aliases.Add({100, 0, "Station", ""});
    host.settings.filterfct = 1;
    host.settings.filter = "keep";
    Add(100, "keep 1");
    Add(101, "drop");
    monitor.DispatchNewMessages();
    EXPECT_EQ(monitor.DispatchPosition(), 2u);
    Add(102, "keep 2");
    monitor.DispatchNewMessages();
    EXPECT_EQ(host.shown, (std::vector<uint64_t>{0, 2}));
    EXPECT_EQ(host.shownAliases, (std::vector<std::string>{"Station", ""}));
    EXPECT_EQ(monitor.Entries().ColumnText(0, kColAlias), "Station");
    EXPECT_EQ(host.entries, 2u);
    EXPECT_EQ(host.records, 3u);
}

// Address 2 has an alias with an empty file and address 3 has no alias, so only address 1 starts
// its file.
TEST_F(MonitorTest, TheAliasFileStartsOnlyWithAliasAndFile) {
    aliases.Add({1, 0, "Both", "/snd/both.wav"});
    aliases.Add({2, 0, "No file", ""});
    Add(1, "a");
    Add(2, "b");
    Add(3, "c");
    monitor.DispatchNewMessages();
    EXPECT_EQ(host.started, (std::vector<std::pair<std::string, uint32_t>>{{"/snd/both.wav", 1}}));
}

// Mode 1 suppresses equal text whatever the address (5 then 6 at 30 s is hidden). Mode 2 also
// needs the same address, and 0 turns the check off. A gap of exactly 60 is still suppressed and
// 61 is not, so the timespan bound is inclusive.
TEST_F(MonitorTest, RepeatedCallsWithinTheTimespanShowOnce) {
    struct Case {
        int eliminatecalls;
        uint32_t secondAddress;
        int64_t gap;
        bool secondShown;
    } cases[] = {
        {1, 5, 30, false}, {1, 5, 90, true}, {1, 6, 30, false}, {2, 6, 30, true},
        {2, 5, 30, false}, {0, 5, 30, true}, {1, 5, 60, false}, {1, 5, 61, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.eliminatecalls << " " << c.secondAddress << " " << c.gap);
        // Clearing and rebuilding leaves only this case's two records, so the second record is
        // always at index 1.
        list.Clear();
        host.settings.eliminatecalls = c.eliminatecalls;
        host.settings.eliminatecalls_timespan = 60;
        Add(5, "Same text", 1000);
        Add(c.secondAddress, "Same text", 1000 + c.gap);
        monitor.Rebuild();
        EXPECT_EQ(monitor.Entries().Count(), c.secondShown ? 2u : 1u);
        EXPECT_EQ(list[1].shown, c.secondShown ? 1u : 0u);
    }
}

// "text" differs in case and "Text " has a trailing space, so neither equals "Text" and all three
// show.
TEST_F(MonitorTest, RepeatComparisonIsExactBytes) {
    host.settings.eliminatecalls = 1;
    host.settings.eliminatecalls_timespan = 60;
    Add(5, "Text", 1000);
    Add(5, "text", 1001);
    Add(5, "Text ", 1002);
    monitor.DispatchNewMessages();
    EXPECT_EQ(monitor.Entries().Count(), 3u);
}

// The second "alarm" is hidden as a repeat, yet it still brings the window to the front and starts
// the program, so both counts reach 2 with one entry shown.
TEST_F(MonitorTest, ASuppressedRepeatStillRunsTheFilterActions) {
    host.settings.filterfct = 1;
    host.settings.filter = "alarm";
    host.settings.totop = 1;
    host.settings.startprg = 1;
    host.settings.programname = "p";
    host.settings.eliminatecalls = 1;
    host.settings.eliminatecalls_timespan = 60;
    Add(5, "alarm", 1000);
    Add(5, "alarm", 1010);
    monitor.DispatchNewMessages();
    EXPECT_EQ(monitor.Entries().Count(), 1u);
    EXPECT_EQ(host.fronts, 2);
    EXPECT_EQ(host.started.size(), 2u);
}

TEST_F(MonitorTest, TheWalkStopsAtTheFirstOlderEntry) {
    // Entries shown in the order 1000 (A), 900 (B), 1040 (C): for a record A at 1050 with a
    // timespan of 60, the walk sees C (10 s), then B (150 s) and stops: A at 1000 is not
    // reached, so the record shows.
    host.settings.eliminatecalls = 1;
    host.settings.eliminatecalls_timespan = 60;
    Add(1, "A", 1000);
    Add(2, "B", 900);
    Add(3, "C", 1040);
    Add(4, "A", 1050);
    monitor.DispatchNewMessages();
    EXPECT_EQ(monitor.Entries().Count(), 4u);
}

// With a limit of 3, the two oldest entries leave the visible list, while the list itself keeps
// all five records and the counts report 3 against 5.
TEST_F(MonitorTest, TheVisibleListIsCutToItsLimit) {
    host.settings.cutvislist = 1;
    host.settings.cutvislistnum = 3;
    for (uint32_t a = 1; a <= 5; ++a)
        Add(a, "t");
    monitor.DispatchNewMessages();
    EXPECT_EQ(EntryAddresses(), (std::vector<uint32_t>{3, 4, 5}));
    EXPECT_EQ(list.Count(), 5u);
    EXPECT_EQ(host.entries, 3u);
    EXPECT_EQ(host.records, 5u);
}

// Record 1 is rejected and record 2 shown and started once. The second call finds the position
// already at 2, so nothing is judged or started again.
TEST_F(MonitorTest, AFilteredOutPassStillAdvancesAndActionsDoNotRepeat) {
    host.settings.filterfct = 2;
    host.settings.filter = "x";
    host.settings.startprg = 1;
    host.settings.programname = "p";
    Add(1, "x");
    Add(2, "y");
    monitor.DispatchNewMessages();
    monitor.DispatchNewMessages();
    EXPECT_EQ(monitor.DispatchPosition(), 2u);
    EXPECT_EQ(host.started.size(), 1u);
}

// The count-update total is taken after the first pass. Releasing the stop catches up by itself,
// without another dispatch call, showing 2 and 3 in arrival order.
TEST_F(MonitorTest, StopCollectsAndReleasingCatchesUpInOrder) {
    Add(1, "a");
    monitor.DispatchNewMessages();
    const int updates = host.countUpdates;
    monitor.SetStopped(true);
    Add(2, "b");
    Add(3, "c");
    monitor.DispatchNewMessages();
    EXPECT_EQ(monitor.Entries().Count(), 1u);
    EXPECT_EQ(host.countUpdates, updates) << "no status change while stopped";
    EXPECT_EQ(list[1].shown, 0u);
    monitor.SetStopped(false);
    EXPECT_EQ(EntryAddresses(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(host.shown, (std::vector<uint64_t>{0, 1, 2}));
}

// Delete takes indices into the visible list, in any order: {3, 1} removes addresses 4 and 2. The
// records stay in the list, a later pass does not bring them back because the position is already
// at the end, and an empty index list changes nothing.
TEST_F(MonitorTest, DeleteRemovesOnlyTheSelectedEntriesAndRebuildBringsThemBack) {
    for (uint32_t a = 1; a <= 5; ++a)
        Add(a, "t");
    monitor.DispatchNewMessages();
    monitor.Delete({3, 1});
    EXPECT_EQ(EntryAddresses(), (std::vector<uint32_t>{1, 3, 5}));
    EXPECT_EQ(host.entries, 3u);
    EXPECT_EQ(list.Count(), 5u);
    monitor.DispatchNewMessages();
    EXPECT_EQ(monitor.Entries().Count(), 3u) << "Delete must not re-dispatch";
    monitor.Delete({});
    EXPECT_EQ(monitor.Entries().Count(), 3u);
    monitor.Rebuild();
    EXPECT_EQ(EntryAddresses(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

// The first pass adds no entry, so it does not scroll; the second adds one and scrolls. With
// jumptolistend set to 0, the third adds an entry without scrolling.
TEST_F(MonitorTest, ScrollToEndOnlyAfterAPassThatAddedEntries) {
    host.settings.filterfct = 1;
    host.settings.filter = "yes";
    Add(1, "no");
    monitor.DispatchNewMessages();
    EXPECT_EQ(host.scrolls, 0);
    Add(2, "yes");
    monitor.DispatchNewMessages();
    EXPECT_EQ(host.scrolls, 1);
    host.settings.jumptolistend = 0;
    Add(3, "yes");
    monitor.DispatchNewMessages();
    EXPECT_EQ(host.scrolls, 1);
}

// A message added to a full list is dispatched and shown like one added before the list was
// full, and entries whose records were cut away keep their texts.
TEST_F(MonitorTest, PositionsSurviveTheFrontCut) {
    // The list keeps at most three records, yet positions keep counting from 0. Entry 0 still
    // gives "t1" and its address after its record is cut.
    list.SetCut(1, 3);
    for (uint32_t a = 1; a <= 3; ++a)
        Add(a, "t" + std::to_string(a), 1000 + a);
    monitor.DispatchNewMessages();
    for (uint32_t a = 4; a <= 6; ++a) {
        Add(a, "t" + std::to_string(a), 1000 + a);
        monitor.DispatchNewMessages();
    }
    EXPECT_EQ(host.shown, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(list.Count(), 3u);
    ASSERT_EQ(monitor.Entries().Count(), 6u);
    EXPECT_EQ(monitor.Entries().ColumnText(0, kColMessage), "t1");
    EXPECT_EQ(monitor.Entries().ColumnText(0, kColAddress), "0000001");
    EXPECT_EQ(monitor.Entries().ColumnText(5, kColMessage), "t6");
    EXPECT_EQ(host.records, 3u);

    // Records cut while stopped are never judged; the others are, in order.
    monitor.SetStopped(true);
    // Positions 6 to 10 get addresses 7 to 11, but only three records fit, so 6 and 7 are cut
    // before the release. Positions 8 to 10 show, giving 6 + 3 = 9 entries.
    for (uint32_t a = 7; a <= 11; ++a)
        Add(a, "t", 1000 + a);
    monitor.SetStopped(false);
    EXPECT_EQ(host.shown.back(), 10u);
    EXPECT_EQ(EntryAddresses().back(), 11u);
    EXPECT_EQ(monitor.Entries().Count(), 9u);
}

// By the fourth add, position 0 is cut from the list, yet its entry still holds "same" at 1000.
// The record at 1003 is therefore a repeat within 60 s and stays hidden.
TEST_F(MonitorTest, RepeatedCallsAreFoundInEntriesWhoseRecordsWereCut) {
    list.SetCut(1, 3);
    host.settings.eliminatecalls = 1;
    host.settings.eliminatecalls_timespan = 60;
    Add(1, "same", 1000);
    monitor.DispatchNewMessages();
    Add(2, "x", 1001);
    Add(3, "y", 1002);
    Add(4, "same", 1003);  // the record of the first entry is gone from the list by now
    monitor.DispatchNewMessages();
    EXPECT_EQ(EntryAddresses(), (std::vector<uint32_t>{1, 2, 3}));
}

// 200 records starting at position 0 give reports at every 64th position: 0, 64, 128 and 192.
TEST_F(MonitorTest, ProgressIsReportedEvery64Records) {
    for (int i = 0; i < 200; ++i)
        Add(1, "t");
    monitor.DispatchNewMessages();
    EXPECT_EQ(host.progress, (std::vector<uint64_t>{0, 64, 128, 192}));
}

// A host that adds a record from within a callback, as a nested event loop could.
struct ReentrantHost : test::RecordingHost {
    CMessageList* list = nullptr;
    CMonitor* monitor = nullptr;
    bool done = false;
    // `done` limits the nested add to a single record, at position 1, so the pass ends after two.
    void RecordShown(uint64_t position, const CMsg& r, const std::string& alias) override {
        RecordingHost::RecordShown(position, r, alias);
        if (done)
            return;
        done = true;
        CMsg m;
        m.time = 5;
        m.address = 99;
        list->AddMessage(m);
        monitor->DispatchNewMessages();  // ignored inside the pass; the pass goes on
    }
};

// Record 1 arrives during the pass that shows record 0, and that same pass judges it, ending at
// position 2.
TEST(MonitorReentry, RecordsAddedDuringAPassAreJudgedInThatPass) {
    CMessageList list;
    CAliases aliases;
    ReentrantHost host;
    CMonitor monitor(list, aliases, host);
    host.list = &list;
    host.monitor = &monitor;
    CMsg m;
    m.time = 1;
    m.address = 1;
    list.AddMessage(m);
    monitor.DispatchNewMessages();
    EXPECT_EQ(host.shown, (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(monitor.DispatchPosition(), 2u);
}

// A host whose shown records take a little time, so that a pass with a short time slice is
// certain to be cut; it counts the continuations asked for and the progress brackets.
struct SlicingHost : test::RecordingHost {
    int continues = 0;
    int begins = 0;
    int ends = 0;
    // `continues` counts the pass's requests to be called again; `begins` and `ends` bracket the
    // progress of a pass.
    void ContinueLater() override { ++continues; }
    void ProgressBegin(uint64_t, uint64_t) override { ++begins; }
    void ProgressEnd() override { ++ends; }
    void RecordShown(uint64_t position, const CMsg& r, const std::string& alias) override {
        RecordingHost::RecordShown(position, r, alias);
        // A busy wait of 2 µs per shown record makes each pass outlast the 1 µs slice.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(2);
        while (std::chrono::steady_clock::now() < until) {
        }
    }
};

class SlicedDispatchTest : public MonitorTest {
  protected:
    SlicedDispatchTest() {
        for (uint32_t n = 0; n < 600; ++n)
            Add(n * 37, "call " + std::to_string(n));
        host.settings.filterfct = 1;
        // Two patterns, so that many but not all of the 600 records show; the sliced test needs
        // more than 100 shown.
        host.settings.filter = "5;^00000[0-4]";
        monitor.DispatchNewMessages();  // the reference: one pass to the end
        // The reference monitor has already run its single pass. The sliced monitor shares the
        // list and aliases but reports to its own host, with the same settings and a 1 µs slice.
        sliced.settings = host.settings;
        slicedMonitor.SetTimeSlice(std::chrono::microseconds(1));
    }

    // Continues the sliced monitor's pass as its host asked, to the end.
    void Finish() {
        // Bounded at 1000 calls, so a pass that stops advancing fails the test instead of hanging.
        for (int calls = 0; slicedMonitor.PassPending(); ++calls) {
            ASSERT_LT(calls, 1000) << "the pass makes no progress";
            slicedMonitor.DispatchNewMessages();
        }
    }

    // Declared before `slicedMonitor` so the host exists when the monitor is built from it.
    SlicingHost sliced;
    CMonitor slicedMonitor{list, aliases, sliced};
};

// The first call stops early with the pass pending. Finished through several continuations, it
// must show the same positions, counts and scrolls as the single pass, inside one progress
// bracket.
TEST_F(SlicedDispatchTest, SlicedPassEndsAsOnePass) {
    ASSERT_GT(host.shown.size(), 100u);
    slicedMonitor.DispatchNewMessages();
    EXPECT_TRUE(slicedMonitor.PassPending());
    EXPECT_LT(sliced.shown.size(), host.shown.size());
    Finish();
    EXPECT_GT(sliced.continues, 1);
    EXPECT_EQ(sliced.shown, host.shown);
    EXPECT_EQ(sliced.entries, host.entries);
    EXPECT_EQ(sliced.scrolls, host.scrolls);
    EXPECT_EQ(sliced.begins, 1);  // one progress bracket around the whole pass
    EXPECT_EQ(sliced.ends, 1);
    EXPECT_EQ(slicedMonitor.DispatchPosition(), list.EndPosition());
}

// A continuation that arrives while stopped closes the waiting pass and its progress. Releasing
// starts a second pass. A Rebuild over a waiting pass closes that pass's progress before opening
// its own, so exactly one bracket stays open until the last Rebuild is finished.
TEST_F(SlicedDispatchTest, StopAndRebuildCloseAWaitingPass) {
    slicedMonitor.DispatchNewMessages();
    ASSERT_TRUE(slicedMonitor.PassPending());
    slicedMonitor.SetStopped(true);
    slicedMonitor.DispatchNewMessages();  // the continuation arrives while stopped
    EXPECT_FALSE(slicedMonitor.PassPending());
    EXPECT_EQ(sliced.ends, 1);
    slicedMonitor.SetStopped(false);  // catches up in a new pass
    EXPECT_EQ(sliced.begins, 2);
    Finish();
    EXPECT_EQ(sliced.shown, host.shown);

    sliced.shown.clear();
    slicedMonitor.Rebuild();
    ASSERT_TRUE(slicedMonitor.PassPending());
    slicedMonitor.Rebuild();  // starts over: the waiting pass's progress is closed first
    EXPECT_EQ(sliced.begins, sliced.ends + 1);
    sliced.shown.clear();
    slicedMonitor.Rebuild();
    Finish();
    EXPECT_EQ(sliced.begins, sliced.ends);
    EXPECT_EQ(sliced.shown, host.shown);
    EXPECT_EQ(slicedMonitor.Entries().Count(), monitor.Entries().Count());
}

}  // namespace
}  // namespace varlo
