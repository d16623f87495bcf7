// Message list with absolute positions and a constant-time front cut.
#include "message_list.h"

#include <ctime>

namespace varlo {

// The default clock is the system time in whole seconds; SetClock replaces it.
CMessageList::CMessageList() : clock_([] { return static_cast<int64_t>(std::time(nullptr)); }) {}

void CMessageList::SetCut(int cutinternalist, int cutinternalistnum) {
    cutinternalist_ = cutinternalist;
    cutinternalistnum_ = cutinternalistnum;
}

void CMessageList::SetClock(Clock clock) {
    clock_ = std::move(clock);
}

int64_t CMessageList::Now() const {
    return clock_();
}

// The cut runs before the append while the list holds at least the limit, so afterwards the list
// holds at most the limit: with a limit of 3 and 3 records, one is removed (removed_ goes from 0
// to 1) and the new record makes 3 again.
void CMessageList::AddMessage(CMsg& msg) {
    if (msg.time == 0)
        msg.time = clock_();
    msg.shown = 0;
    if (cutinternalist_ != 0 && cutinternalistnum_ > 0) {
        while (records_.size() >= static_cast<size_t>(cutinternalistnum_)) {
            // Called before the pop, while removed_ is still the front record's absolute position.
            if (cutObserver_)
                cutObserver_(removed_, records_.front());
            records_.pop_front();
            ++removed_;
        }
    }
    records_.push_back(msg);
    modified_ = true;
}

const CMsg* CMessageList::AtPosition(uint64_t position) const {
    // Contains checks both ends, so the subtraction cannot underflow and the index is in range.
    return Contains(position) ? &records_[position - removed_] : nullptr;
}

CMsg* CMessageList::AtPosition(uint64_t position) {
    return Contains(position) ? &records_[position - removed_] : nullptr;
}

void CMessageList::Clear() {
    // Advancing removed_ by the count puts every earlier position below FirstPosition, so Contains
    // rejects it.
    removed_ += records_.size();
    records_.clear();
    records_.shrink_to_fit();
}

}  // namespace varlo
