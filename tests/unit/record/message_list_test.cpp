// Message list: time stamp, the front cut and positions that survive it.
#include "message_list.h"

#include <gtest/gtest.h>

namespace varlo {
namespace {

// Builds a record with shown set to 1, so a test can see AddMessage reset it. The default time of
// 0 is the unstamped case: the stamp test shows a zero time replaced by the clock and a nonzero
// one, even a negative one, kept.
CMsg Numbered(uint32_t address, int64_t time = 0) {
    CMsg m;
    m.address = address;
    m.time = time;
    m.shown = 1;
    m.text = "text " + std::to_string(address);
    return m;
}

TEST(MessageList, StampsOnlyUnstampedRecordsAndClearsShown) {
    CMessageList list;
    // A fixed clock makes the stamp predictable, so 1234 can be checked exactly.
    list.SetClock([] { return int64_t{1234}; });
    CMsg a = Numbered(1);
    CMsg b = Numbered(2, -86400);
    list.AddMessage(a);
    list.AddMessage(b);
    EXPECT_EQ(list[0].time, 1234);
    EXPECT_EQ(list[1].time, -86400);
    // AddMessage clears shown even though Numbered set it to 1, so every new record starts
    // undecided.
    EXPECT_EQ(list[0].shown, 0u);
    EXPECT_TRUE(list.IsModified());
}

// One cut scenario: the cut switch, the limit, how many records are added, how many must remain,
// and the address of the oldest one left.
struct CutCase {
    int cut;
    int limit;
    int added;
    size_t kept;
    uint32_t oldest;
};

class Cut : public ::testing::TestWithParam<CutCase> {};

TEST_P(Cut, KeepsTheNewest) {
    const CutCase& c = GetParam();
    CMessageList list;
    list.SetCut(c.cut, c.limit);
    for (int i = 1; i <= c.added; ++i) {
        CMsg m = Numbered(static_cast<uint32_t>(i));
        list.AddMessage(m);
    }
    EXPECT_EQ(list.Count(), c.kept);
    EXPECT_EQ(list[0].address, c.oldest);
    // EndPosition counts every record ever added, not only those kept. For {1, 5, 6, 5, 2}, six
    // are added, records 2 to 6 remain, and the end is 6.
    EXPECT_EQ(list.EndPosition(), static_cast<uint64_t>(c.added));
}

// The second case keeps only the newest record, number 4. A limit of 0 with the cut on keeps all
// six. With the cut off, the limit of 5 is ignored.
INSTANTIATE_TEST_SUITE_P(Cases, Cut,
                         ::testing::Values(CutCase{1, 5, 6, 5, 2}, CutCase{1, 1, 4, 1, 4},
                                           CutCase{1, 0, 6, 6, 1}, CutCase{0, 5, 6, 6, 1}));

TEST(MessageList, SwitchingTheCutOnCutsInOneStep) {
    CMessageList list;
    for (uint32_t i = 1; i <= 10; ++i) {
        CMsg m = Numbered(i);
        list.AddMessage(m);
    }
    // The cut is switched on with ten records already held. The next add brings the list down to
    // the limit at once, leaving records 9, 10 and 11.
    list.SetCut(1, 3);
    CMsg m = Numbered(11);
    list.AddMessage(m);
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list[0].address, 9u);
}

TEST(MessageList, PositionsKeepDesignatingTheSameRecordAfterCuts) {
    CMessageList list;
    list.SetCut(1, 4);
    std::vector<uint64_t> positions;
    for (uint32_t i = 1; i <= 10; ++i) {
        // The end position taken before an add is the position the new record gets.
        positions.push_back(list.EndPosition());
        CMsg m = Numbered(i);
        list.AddMessage(m);
    }
    for (uint32_t i = 1; i <= 10; ++i) {
        const CMsg* m = list.AtPosition(positions[i - 1]);
        // With a limit of 4, records 7 to 10 remain, so positions 0 to 5 no longer resolve.
        if (i <= 6) {
            EXPECT_EQ(m, nullptr) << i;  // cut away
        } else {
            ASSERT_NE(m, nullptr) << i;
            EXPECT_EQ(m->address, i);
        }
    }
    // FirstPosition is the position of record 7, the oldest one kept.
    EXPECT_EQ(list.FirstPosition(), 6u);
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.AtPosition(positions[9]), nullptr);
    CMsg m = Numbered(11);
    list.AddMessage(m);
    // Clear does not restart numbering: the next record gets position 10, and the old position 9
    // stays empty.
    EXPECT_EQ(list.AtPosition(10)->address, 11u);
}

}  // namespace
}  // namespace varlo
