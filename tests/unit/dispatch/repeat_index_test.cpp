// The repeated-call index must give the same answer as walking the entries, whatever the
// order of entry times and whatever happened to the entries (front cuts, deletes, sorts).
#include "repeat_index.h"

#include <gtest/gtest.h>

#include <random>

#include "dispatch_host.h"

namespace varlo {
namespace {

using test::MonitorTest;

TEST(RepeatTimespan, SaturatesInsteadOfOverflowing) {
    EXPECT_TRUE(IsOlderThanTimespan(INT64_MAX, INT64_MIN, 60));
    EXPECT_FALSE(IsOlderThanTimespan(INT64_MIN, INT64_MAX, 60));
    EXPECT_FALSE(IsOlderThanTimespan(100, 40, 60));
    EXPECT_TRUE(IsOlderThanTimespan(101, 40, 60));
}

TEST_F(MonitorTest, IndexAgreesWithTheWalk) {
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    list.SetCut(1, 300);
    RepeatIndex index;
    int64_t time = 10000;
    int repeats = 0;
    for (int step = 0; step < 20000; ++step) {
        const int what = pick(0, 99);
        CMonitorList& entries = monitor.Entries();
        if (what < 70) {
            // A new record: times mostly rising, sometimes jumping back or standing still.
            time += pick(0, 9) == 0 ? -pick(0, 200) : pick(0, 20);
            CMsg r;
            r.time = time;
            r.address = pick(1, 4);
            r.text = std::string(1, static_cast<char>('a' + pick(0, 5)));
            const int mode = pick(0, 3);
            const int span = pick(0, 3) == 0 ? -5 : pick(1, 120);
            const bool walk = IsRepeatByWalk(entries, r, mode, span);
            ASSERT_EQ(index.IsRepeat(entries, r, mode, span), walk) << "step " << step;
            repeats += walk;
            list.AddMessage(r);
            entries.Append(list.EndPosition() - 1, "");
        } else if (what < 85) {
            entries.RemoveFirst();
        } else if (what < 90 && entries.Count() > 0) {
            entries.Remove({static_cast<size_t>(pick(0, static_cast<int>(entries.Count()) - 1))});
        } else if (what < 93) {
            monitor.SortByColumn(pick(0, kColumnCount - 1));
        } else if (what < 94) {
            index.Reset();
        }
    }
    EXPECT_GT(repeats, 1000) << "the test must meet repeats";
}

}  // namespace
}  // namespace varlo
