// Header-click sorts of a long list in the background: the order put in force is that of a
// stable sort through CompareEntries, for every column and direction, with calls arriving
// meanwhile, clicks queued behind a running sort, a Delete and the visible-list cut during
// one, and a Rebuild that drops it; the sort job in its smallest slices.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "dispatch_host.h"
#include "monitor_sort.h"

namespace varlo {
namespace {

class BackgroundSortTest : public test::MonitorTest {
  protected:
    void SetUp() override {
        aliases.Add({7, 0, "Bravo", ""});
        aliases.Add({12, 0, "bravo", ""});
        aliases.Add({4000000000u, 0, "alpha", ""});
        // More entries than the job gathers between two looks at the clock; keys repeat (the
        // order of equal ones shows stability), texts share long beginnings and differ in case.
        for (uint32_t n = 0; n < kEntries; ++n)
            AddCall(n);
        monitor.DispatchNewMessages();
        monitor.SetBackgroundSortFrom(0);
    }

    static constexpr uint32_t kEntries = 700;

    void AddCall(uint32_t n) {
        static const char* const texts[] = {"",
                                            "Call number 1",
                                            "call NUMBER 1",
                                            "CALL",
                                            "Zulu",
                                            "a",
                                            "A",
                                            "\xe9t\xe9",
                                            "call number 1x",
                                            "Call number 10 and a text longer than sixteen"};
        static const uint32_t addresses[] = {7, 4000000000u, 12, 99, 0};
        CMsg m;
        m.time = 1000;
        m.kind = (n % 5) | ((n % 3) << 4);
        m.rateIndex = n % 3;
        m.address = addresses[n % 5];
        m.function = n % 4;
        m.text = texts[(n * 7) % 10];
        list.AddMessage(m);
    }

    std::vector<uint64_t> Positions() const {
        std::vector<uint64_t> p;
        for (size_t i = 0; i < monitor.Entries().Count(); ++i)
            p.push_back(monitor.Entries().Entry(i).position);
        return p;
    }

    // The reference: the stable sort of `positions` through CompareEntries.
    std::vector<uint64_t> Reference(std::vector<uint64_t> positions, int column, bool ascending) {
        std::stable_sort(positions.begin(), positions.end(), [&](uint64_t a, uint64_t b) {
            const CMsg& ma = *monitor.Entries().RecordAt(a);
            const CMsg& mb = *monitor.Entries().RecordAt(b);
            const int c = CompareEntries(column, a, ma, aliases.Lookup(ma.address), b, mb,
                                         aliases.Lookup(mb.address));
            return ascending ? c < 0 : c > 0;
        });
        return positions;
    }

    // Drives the sort to its end as the host's timer would, a call arriving before each of
    // the first `calls` steps; returns the positions of the calls that arrived.
    std::vector<uint64_t> RunSortWhileCallsArrive(int calls) {
        std::vector<uint64_t> arrived;
        for (int step = 0; monitor.SortPending(); ++step) {
            if (step < calls) {
                AddCall(kEntries + static_cast<uint32_t>(step));
                monitor.DispatchNewMessages();
                arrived.push_back(list.EndPosition() - 1);
            }
            monitor.ContinueSort();
            std::this_thread::yield();
        }
        return arrived;
    }
};

TEST_F(BackgroundSortTest, EveryColumnBothWaysMatchesTheReferenceWhileCallsArrive) {
    for (int column = 0; column < kColumnCount; ++column) {
        for (int click = 0; click < 2; ++click) {
            // Scrambled first, so that the order of equal entries is seen.
            SortMonitorList(monitor.Entries(), kColMessage, false,
                            [this](uint32_t a) { return aliases.Lookup(a); });
            const std::vector<uint64_t> before = Positions();
            monitor.StartSortByColumn(column);
            ASSERT_TRUE(monitor.SortPending());
            const bool ascending = monitor.Sort().sortAscending;
            std::vector<uint64_t> expected = Reference(before, column, ascending);
            const std::vector<uint64_t> arrived = RunSortWhileCallsArrive(3);
            ASSERT_EQ(arrived.size(), 3u);
            // The calls that arrived during the sort follow the sorted ones, in arrival order.
            expected.insert(expected.end(), arrived.begin(), arrived.end());
            EXPECT_EQ(Positions(), expected) << "column " << column << " click " << click;
            ASSERT_FALSE(host.sortsApplied.empty());
            EXPECT_EQ(host.sortsApplied.back(), std::make_pair(column, ascending));
            monitor.Rebuild();
        }
    }
    EXPECT_EQ(host.sortProgressBegun, host.sortProgressEnded);
}

TEST_F(BackgroundSortTest, ClicksDuringASortQueueBehindIt) {
    const std::vector<uint64_t> before = Positions();
    monitor.StartSortByColumn(kColMessage);
    const bool first = monitor.Sort().sortAscending;
    monitor.StartSortByColumn(kColAddress);
    const bool second = monitor.Sort().sortAscending;
    RunSortWhileCallsArrive(0);
    EXPECT_EQ(Positions(), Reference(Reference(before, kColMessage, first), kColAddress, second));
    EXPECT_EQ(host.sortsApplied,
              (std::vector<std::pair<int, bool>>{{kColMessage, first}, {kColAddress, second}}));
    EXPECT_EQ(host.sortProgressBegun, 1);
    EXPECT_EQ(host.sortProgressEnded, 1);
}

TEST_F(BackgroundSortTest, DeleteDuringASortRemovesTheEntriesShown) {
    const std::vector<uint64_t> before = Positions();
    monitor.StartSortByColumn(kColFunction);
    const bool ascending = monitor.Sort().sortAscending;
    // The indices are those of the list as shown: still in arrival order.
    const std::vector<size_t> rows = {0, 5, 9, 699};
    std::vector<uint64_t> kept;
    for (size_t i = 0; i < before.size(); ++i) {
        if (std::find(rows.begin(), rows.end(), i) == rows.end())
            kept.push_back(before[i]);
    }
    monitor.Delete(rows);
    EXPECT_FALSE(monitor.SortPending());
    EXPECT_EQ(Positions(), Reference(kept, kColFunction, ascending));
    EXPECT_EQ(host.entries, kEntries - rows.size());
}

TEST_F(BackgroundSortTest, TheCutDuringASortTakesTheFirstSortedEntry) {
    host.settings.cutvislist = 1;
    host.settings.cutvislistnum = static_cast<int>(kEntries);
    const std::vector<uint64_t> before = Positions();
    monitor.StartSortByColumn(kColAddress);
    const bool ascending = monitor.Sort().sortAscending;
    AddCall(kEntries);
    monitor.DispatchNewMessages();
    EXPECT_FALSE(monitor.SortPending());
    std::vector<uint64_t> expected = Reference(before, kColAddress, ascending);
    expected.erase(expected.begin());
    expected.push_back(list.EndPosition() - 1);
    EXPECT_EQ(Positions(), expected);
}

TEST_F(BackgroundSortTest, RebuildDropsAPendingSort) {
    const std::vector<uint64_t> before = Positions();
    monitor.StartSortByColumn(kColMessage);
    monitor.StartSortByColumn(kColAlias);
    monitor.Rebuild();
    EXPECT_FALSE(monitor.SortPending());
    monitor.ContinueSort();  // a step the host's timer still had
    EXPECT_EQ(Positions(), before);
    EXPECT_TRUE(host.sortsApplied.empty());
    EXPECT_EQ(host.sortProgressBegun, host.sortProgressEnded);
}

TEST_F(BackgroundSortTest, AShortListSortsAtOnce) {
    monitor.SetBackgroundSortFrom(kEntries + 1);
    const std::vector<uint64_t> before = Positions();
    monitor.StartSortByColumn(kColAddress);
    EXPECT_FALSE(monitor.SortPending());
    EXPECT_EQ(Positions(), Reference(before, kColAddress, monitor.Sort().sortAscending));
    EXPECT_EQ(host.sortProgressBegun, 0);
}

// The job gathering and copying in its smallest slices (a deadline already past) gives the
// order of the job run at once.
TEST_F(BackgroundSortTest, SlicedJobGivesTheOrderOfTheWholeOne) {
    const auto past = std::chrono::steady_clock::time_point::min();
    const auto alias = [this](uint32_t a) { return aliases.Lookup(a); };
    for (int column = 0; column < kColumnCount; ++column) {
        MonitorSortJob whole(monitor.Entries(), column, column % 2 == 0, alias);
        ASSERT_TRUE(whole.Gather(monitor.Entries(), std::chrono::steady_clock::time_point::max()));
        whole.Sort();
        MonitorSortJob sliced(monitor.Entries(), column, column % 2 == 0, alias);
        int slices = 1;
        while (!sliced.Gather(monitor.Entries(), past))
            ++slices;
        EXPECT_GT(slices, 1) << column;
        sliced.Sort();
        EXPECT_EQ(sliced.Order(), whole.Order()) << column;
        while (!sliced.Arrange(monitor.Entries(), past)) {
        }
        const std::deque<MonitorEntry> arranged = sliced.TakeArranged();
        ASSERT_EQ(arranged.size(), monitor.Entries().Count());
        for (size_t i = 0; i < arranged.size(); ++i)
            EXPECT_EQ(arranged[i].position, monitor.Entries().Entry(whole.Order()[i]).position);
    }
}

}  // namespace
}  // namespace varlo
