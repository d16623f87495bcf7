// The front cut tells its observer about every record it removes, oldest first, with the
// record's position, before the record is gone.
#include <gtest/gtest.h>

#include <vector>

#include "message_list.h"

namespace varlo {
namespace {

TEST(MessageListCut, TheObserverSeesEachRemovedRecordWithItsPosition) {
    CMessageList list;
    std::vector<std::pair<uint64_t, uint32_t>> seen;
    list.SetCutObserver([&](uint64_t position, const CMsg& m) {
        seen.emplace_back(position, m.address);
        EXPECT_TRUE(list.Contains(position)) << "the record must still be there";
    });
    for (uint32_t a = 0; a < 8; ++a) {
        CMsg m;
        m.time = 1;
        m.address = 100 + a;
        list.AddMessage(m);
    }
    list.SetCut(1, 5);
    CMsg m;
    m.time = 1;
    m.address = 200;
    list.AddMessage(m);  // cuts 8 -> 4 in one step, then appends
    EXPECT_EQ(seen,
              (std::vector<std::pair<uint64_t, uint32_t>>{{0, 100}, {1, 101}, {2, 102}, {3, 103}}));
    EXPECT_EQ(list.FirstPosition(), 4u);
    EXPECT_EQ(list.AtPosition(8)->address, 200u);
}

}  // namespace
}  // namespace varlo
