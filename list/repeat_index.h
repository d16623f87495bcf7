// The repeated-call question of the dispatch: walking the monitor entries from the last one
// upwards and stopping at the first entry more than the timespan older than the new record,
// is there an entry with the same text (and, in mode 2, the same address)? This index gives
// the walk's answer in logarithmic time, so that a burst of calls within the timespan (or a
// rebuild of a loaded list whose times are all equal) does not make each record walk the
// whole list. Owned by the monitor; main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>

#include "monitor_list.h"
#include "msg.h"

namespace varlo {

// True when the walk stops at entry time `entryTime`: the new record's time minus it (64-bit,
// saturating) is above the timespan.
bool IsOlderThanTimespan(int64_t recordTime, int64_t entryTime, int64_t timespan);

// The walk itself, entry by entry; the reference the index must agree with.
bool IsRepeatByWalk(const CMonitorList& entries, const CMsg& record, int eliminatecalls,
                    int timespan);

class RepeatIndex {
  public:
    // Same result as IsRepeatByWalk. Follows the entries by their sequence numbers and
    // generation: appends and front removals are taken in incrementally, anything else
    // rebuilds the index once.
    bool IsRepeat(const CMonitorList& entries, const CMsg& record, int eliminatecalls,
                  int timespan);

    // Frees the memory (when repeated calls are no longer eliminated).
    void Reset();

  private:
    void Rebuild(const CMonitorList& entries);
    void Sync(const CMonitorList& entries);
    void Add(uint64_t sequence, const CMsg& msg);
    std::string Key(const CMsg& msg) const;

    int mode_ = 0;
    uint64_t generation_ = UINT64_MAX;
    uint64_t syncedEnd_ = 0;  // sequence number after the last entry taken in
    // Entries whose time is below every later entry's time, oldest first: (time, sequence).
    // The last entry older than the timespan is always among them.
    std::deque<std::pair<int64_t, uint64_t>> minima_;
    // Newest sequence number per key.
    std::unordered_map<std::string, uint64_t> newest_;
};

}  // namespace varlo
