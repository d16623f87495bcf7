// The message list: every decoded, transmitted or loaded call in order of arrival, with the
// front cut to a maximum length. Owned by the document; main thread only.
//
// Positions handed out are absolute: a record keeps its position for life, even after
// records before it have been cut away, so dispatch, monitor entries and remote clients go
// on designating the same record. Position p is at index p - FirstPosition().
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "msg.h"

namespace varlo {

class CMessageList {
  public:
    using Clock = std::function<int64_t()>;
    // Told about each record the front cut is about to remove, with its position, so that
    // holders of that position can keep what they need of it.
    using CutObserver = std::function<void(uint64_t position, const CMsg& msg)>;

    CMessageList();

    // Stamps the time when it is 0, clears `shown`, cuts the front to the limit and appends a
    // copy. Cost is independent of the list length.
    void AddMessage(CMsg& msg);

    // Cut settings: `cutinternalist` (0/1) and `cutinternalistnum` (0 disables the cut).
    void SetCut(int cutinternalist, int cutinternalistnum);

    // Replaces the source of "now" (tests and offline decoding inject their own clock).
    void SetClock(Clock clock);
    void SetCutObserver(CutObserver observer) { cutObserver_ = std::move(observer); }
    int64_t Now() const;

    size_t Count() const { return records_.size(); }
    const CMsg& operator[](size_t index) const { return records_[index]; }
    CMsg& operator[](size_t index) { return records_[index]; }

    // Absolute positions: [FirstPosition(), EndPosition()) are in the list.
    uint64_t FirstPosition() const { return removed_; }
    uint64_t EndPosition() const { return removed_ + records_.size(); }
    bool Contains(uint64_t position) const {
        return position >= removed_ && position < EndPosition();
    }
    // Null when the record at `position` has been cut away or was never added.
    const CMsg* AtPosition(uint64_t position) const;
    CMsg* AtPosition(uint64_t position);

    // Empties the list; positions handed out before designate nothing afterwards.
    void Clear();

    bool IsModified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }

  private:
    std::deque<CMsg> records_;
    uint64_t removed_ = 0;  // records ever removed from the front
    int cutinternalist_ = 0;
    int cutinternalistnum_ = 0;
    bool modified_ = false;
    Clock clock_;
    CutObserver cutObserver_;
};

}  // namespace varlo
