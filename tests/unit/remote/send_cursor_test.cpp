// The send position over the message list: filtered and undecided records, front cuts, an
// emptied list, slices and a connection that refuses a record.
#include "send_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message_list.h"

namespace varlo {
namespace {

class SendCursorTest : public ::testing::Test {
  protected:
    // Adds a record with text `text`; `shown` < 0 leaves it undecided (beyond `dispatched`).
    void Add(const std::string& text, int shown) {
        CMsg msg;
        msg.time = 1;
        msg.text = text;
        list.AddMessage(msg);
        // Only a decided record moves dispatched to the end. An undecided one stays beyond it,
        // where the cursor must stop.
        if (shown >= 0) {
            list.AtPosition(list.EndPosition() - 1)->shown = uint32_t(shown);
            dispatched = list.EndPosition();
        }
    }
    SendCursor::PassEnd Pass(size_t maxRecords = 1000) {
        // The sender returns false for the record whose text equals refuse, which the cursor
        // reports as blocked. Every other record is appended to sent.
        return cursor.Pass(list, dispatched, maxRecords, [this](const CMsg& m) {
            if (refuse == m.text)
                return false;
            sent.push_back(m.text);
            return true;
        });
    }

    CMessageList list;
    uint64_t dispatched = 0;
    SendCursor cursor;
    std::vector<std::string> sent;
    std::string refuse;
};

TEST_F(SendCursorTest, ShownRecordsOnceInOrderFilteredNever) {
    Add("a", 1);
    // A record with shown 0 is skipped, but the cursor still moves past it.
    Add("filtered", 0);
    Add("b", 1);
    EXPECT_EQ(Pass(), SendCursor::PassEnd::kCaughtUp);
    Add("c", 1);
    EXPECT_EQ(Pass(), SendCursor::PassEnd::kCaughtUp);
    // Once caught up, a further pass sends nothing and reports caught up again.
    EXPECT_EQ(Pass(), SendCursor::PassEnd::kCaughtUp);
    EXPECT_EQ(sent, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(cursor.Position(), list.EndPosition());
}

TEST_F(SendCursorTest, UndecidedRecordIsNeitherSentNorSkipped) {
    Add("a", 1);
    Add("late", -1);  // added, flag still 0, the dispatch has not judged it
    Pass();
    EXPECT_EQ(sent, (std::vector<std::string>{"a"}));
    // The cursor stops on the undecided record at position 1 rather than skipping it. Once the
    // record is shown and dispatched reaches 2, it is sent.
    EXPECT_EQ(cursor.Position(), 1u);
    // The dispatch shows it now.
    list.AtPosition(1)->shown = 1;
    dispatched = 2;
    Pass();
    EXPECT_EQ(sent, (std::vector<std::string>{"a", "late"}));
}

TEST_F(SendCursorTest, DispatchedEndBeforeTheListIsHarmless) {
    // A rebuild while stopped sets the dispatch position back to 0.
    Add("a", 1);
    Pass();
    // dispatched falls to 0, below the cursor at 1. The cursor neither moves back nor resends "a".
    dispatched = 0;
    Add("b", -1);
    EXPECT_EQ(Pass(), SendCursor::PassEnd::kCaughtUp);
    EXPECT_EQ(cursor.Position(), 1u);
    list.AtPosition(1)->shown = 1;
    dispatched = 2;
    Pass();
    EXPECT_EQ(sent, (std::vector<std::string>{"a", "b"}));
}

TEST_F(SendCursorTest, FrontCutKeepsThePositionOnItsRecord) {
    list.SetCut(1, 3);
    Add("a", 1);
    Add("b", 1);
    Pass();
    for (const char* t : {"c", "d", "e"}) {
        // With a limit of 3, each add cuts the oldest record after it has been sent. The cursor's
        // position still names its record, so all five go out once.
        Add(t, 1);  // each cuts the oldest record
        Pass();
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST_F(SendCursorTest, RecordsCutBeforeTheirTurnAreGoneAndTheRestFollows) {
    list.SetCut(1, 3);
    Add("a", 1);
    Pass();
    for (const char* t : {"b", "c", "d", "e", "f"})
        Add(t, 1);
    Pass();
    // After "a" is sent, five adds leave only d, e and f. b and c were cut unsent, and the cursor
    // resumes at the first position still held.
    EXPECT_EQ(sent, (std::vector<std::string>{"a", "d", "e", "f"}));
}

TEST_F(SendCursorTest, NewListIsSentFromItsStart) {
    Add("old1", 1);
    Add("old2", 1);
    Pass();
    list.Clear();
    Add("new1", 1);
    Add("new2", 0);
    Add("new3", 1);
    Pass();
    // Clear keeps the numbering going, so the new records follow the cursor's position and are
    // sent. The filtered "new2" is still skipped.
    EXPECT_EQ(sent, (std::vector<std::string>{"old1", "old2", "new1", "new3"}));
}

TEST_F(SendCursorTest, NewListWhileBehindIsSentFromItsStart) {
    Add("old1", 1);
    Pass();
    // old2 was never sent. After Clear, the cursor's position no longer resolves, and it moves on
    // to the first new record.
    Add("old2", 1);  // never sent: the list is replaced first
    list.Clear();
    Add("new1", 1);
    Pass();
    EXPECT_EQ(sent, (std::vector<std::string>{"old1", "new1"}));
}

TEST_F(SendCursorTest, ListWhosePositionsStartedAgain) {
    Add("a", 1);
    Add("b", 1);
    Add("c", 1);
    Pass();
    // A fresh list numbers from 0 again, leaving the cursor at 3, beyond the new end. The pass
    // must detect this and start from 0 so that "x" is sent.
    list = CMessageList();
    dispatched = 0;
    Add("x", 1);
    Pass();
    EXPECT_EQ(sent, (std::vector<std::string>{"a", "b", "c", "x"}));
}

TEST_F(SendCursorTest, SlicesResumeWhereTheyStopped) {
    for (int i = 0; i < 10; ++i)
        Add(std::to_string(i), i % 3 == 0 ? 0 : 1);
    // maxRecords counts records considered, not records sent. Records 0 to 3 fill the first slice,
    // which sends 1 and 2 and stops at position 4. The second slice covers 4 to 7. The third has
    // only 8 and 9 left, so it catches up.
    EXPECT_EQ(Pass(4), SendCursor::PassEnd::kSliceFull);
    EXPECT_EQ(cursor.Position(), 4u);
    EXPECT_EQ(Pass(4), SendCursor::PassEnd::kSliceFull);
    EXPECT_EQ(Pass(4), SendCursor::PassEnd::kCaughtUp);
    EXPECT_EQ(sent, (std::vector<std::string>{"1", "2", "4", "5", "7", "8"}));
    EXPECT_EQ(cursor.Considered(), 10u);
}

TEST_F(SendCursorTest, RefusedRecordIsOfferedAgain) {
    Add("a", 1);
    Add("b", 1);
    Add("c", 1);
    refuse = "b";
    // "a" is sent and "b" refused. The cursor stays on "b" at position 1, so the next pass offers
    // it again before "c".
    EXPECT_EQ(Pass(), SendCursor::PassEnd::kBlocked);
    EXPECT_EQ(cursor.Position(), 1u);
    refuse.clear();
    EXPECT_EQ(Pass(), SendCursor::PassEnd::kCaughtUp);
    EXPECT_EQ(sent, (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace varlo
