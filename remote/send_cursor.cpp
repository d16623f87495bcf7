// The send pass over the message list; run by CSmartSocket from its send timer, on the
// main thread.
#include "send_cursor.h"

#include <algorithm>

namespace varlo {

SendCursor::PassEnd SendCursor::Pass(const CMessageList& list, uint64_t dispatchedEnd,
                                     size_t maxRecords, const Offer& offer) {
    if (position_ < list.FirstPosition() || position_ > list.EndPosition())
        position_ = list.FirstPosition();
    const uint64_t end = std::min(list.EndPosition(), dispatchedEnd);
    for (size_t n = 0; position_ < end; ++n) {
        if (n == maxRecords)
            return PassEnd::kSliceFull;
        const CMsg* record = list.AtPosition(position_);
        if (record->shown != 0 && !offer(*record))
            return PassEnd::kBlocked;
        ++position_;
        ++considered_;
    }
    return PassEnd::kCaughtUp;
}

}  // namespace varlo
