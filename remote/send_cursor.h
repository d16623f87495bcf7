// A remote connection's send position and the pass that walks it over the message list.
// Plain C++; CSmartSocket (main thread) owns one and runs its pass from the send timer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "message_list.h"

namespace varlo {

// Records whose `shown` flag is not decided yet: the pass never goes past `dispatchedEnd`,
// the position up to which the dispatch has judged every record (the monitor's dispatch
// position). A record at or after it is neither sent nor skipped; it waits for the
// dispatch. Positions are the list's absolute ones, so the position keeps designating its
// record across front cuts, and a list emptied and refilled continues at positions beyond
// the old ones.
class SendCursor {
  public:
    enum class PassEnd {
        kCaughtUp,   // every judged record has been considered
        kSliceFull,  // the pass considered its maximum number of records; more are waiting
        kBlocked,    // the offer refused a record; it is offered again on the next pass
    };

    // Offered every shown record in order. True: the record is done with (sent, or lost
    // because the connection would not take it); false: stop before it.
    using Offer = std::function<bool(const CMsg& record)>;

    // Considers at most `maxRecords` records from the position up to
    // min(list end, `dispatchedEnd`). Records not shown are passed over for good. A position
    // before the list's first record (cut away, or the list was emptied) moves to the first
    // record, so a new list is sent from its start; one beyond the list's end (a list whose
    // positions started again) does the same.
    PassEnd Pass(const CMessageList& list, uint64_t dispatchedEnd, size_t maxRecords,
                 const Offer& offer);

    uint64_t Position() const { return position_; }
    // Records considered by every pass so far (shown or not).
    uint64_t Considered() const { return considered_; }

  private:
    uint64_t position_ = 0;
    uint64_t considered_ = 0;
};

}  // namespace varlo
