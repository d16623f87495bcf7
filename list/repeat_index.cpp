// Repeated-call index: suffix minima of the entry times plus the newest entry per key.
#include "repeat_index.h"

#include <algorithm>
#include <cstring>

namespace varlo {

bool IsOlderThanTimespan(int64_t recordTime, int64_t entryTime, int64_t timespan) {
    int64_t diff;
    // A wrapped difference is clamped to the extreme of its true sign, so a record at INT64_MAX
    // and an entry at -1 still count as older.
    if (__builtin_sub_overflow(recordTime, entryTime, &diff)) {
        diff = recordTime > entryTime ? INT64_MAX : INT64_MIN;
    }
    return diff > timespan;
}

namespace {

// Any mode other than 1 or 2 never matches.
bool SameCall(const CMsg& a, const CMsg& b, int eliminatecalls) {
    return (eliminatecalls == 1 || (eliminatecalls == 2 && a.address == b.address)) &&
           a.text == b.text;
}

}  // namespace

bool IsRepeatByWalk(const CMonitorList& entries, const CMsg& record, int eliminatecalls,
                    int timespan) {
    for (size_t i = entries.Count(); i-- > 0;) {
        const CMsg* e = entries.Record(i);
        if (e == nullptr)
            continue;
        if (IsOlderThanTimespan(record.time, e->time, timespan))
            return false;
        if (SameCall(*e, record, eliminatecalls))
            return true;
    }
    return false;
}

std::string RepeatIndex::Key(const CMsg& msg) const {
    if (mode_ != 2)
        return msg.text;
    // The fixed-width address bytes come first, so two different address/text pairs cannot share a
    // key.
    std::string key(sizeof msg.address, '\0');
    std::memcpy(key.data(), &msg.address, sizeof msg.address);
    key += msg.text;
    return key;
}

void RepeatIndex::Reset() {
    mode_ = 0;
    // Mode 0 and this generation force a rebuild on the next IsRepeat; swapping with an empty map
    // frees its buckets.
    generation_ = UINT64_MAX;
    minima_.clear();
    minima_.shrink_to_fit();
    std::unordered_map<std::string, uint64_t>().swap(newest_);
}

void RepeatIndex::Add(uint64_t sequence, const CMsg& msg) {
    // Keeps times strictly increasing. For example, times 5, 3, 7 leave (3, 7): once 3 is older, 5
    // can no longer be the last older entry.
    while (!minima_.empty() && minima_.back().first >= msg.time)
        minima_.pop_back();
    minima_.emplace_back(msg.time, sequence);
    newest_[Key(msg)] = sequence;
}

void RepeatIndex::Rebuild(const CMonitorList& entries) {
    minima_.clear();
    newest_.clear();
    generation_ = entries.Generation();
    syncedEnd_ = entries.FirstSequence();
    Sync(entries);
}

void RepeatIndex::Sync(const CMonitorList& entries) {
    const uint64_t first = entries.FirstSequence();
    const uint64_t end = first + entries.Count();
    if (syncedEnd_ < first)
        syncedEnd_ = first;
    // Sequences increase from front to back, so entries removed from the list sit at the front.
    while (!minima_.empty() && minima_.front().second < first)
        minima_.pop_front();
    for (; syncedEnd_ < end; ++syncedEnd_) {
        if (const CMsg* m = entries.Record(syncedEnd_ - first))
            Add(syncedEnd_, *m);
    }
}

bool RepeatIndex::IsRepeat(const CMonitorList& entries, const CMsg& record, int eliminatecalls,
                           int timespan) {
    if (eliminatecalls != 1 && eliminatecalls != 2)
        return false;
    if (eliminatecalls != mode_ || entries.Generation() != generation_ ||
        newest_.size() > 2 * entries.Count() + 1024) {
        mode_ = eliminatecalls;
        Rebuild(entries);
    } else {
        Sync(entries);
    }
    const auto found = newest_.find(Key(record));
    // Either no entry has this key, or its newest entry was removed from the front, so none
    // remains in the list.
    if (found == newest_.end() || found->second < entries.FirstSequence())
        return false;
    // The walk stops at the last entry older than the timespan; the minima that are older
    // form a prefix, whose last element is that entry. Searched from the newest end with
    // growing steps, since in a live list that entry lies only a timespan back.
    auto older = [&](size_t i) {
        return IsOlderThanTimespan(record.time, minima_[i].first, timespan);
    };
    size_t hi = minima_.size();  // minima_[hi..] are not older
    size_t step = 1;
    while (hi > 0 && !older(hi - 1)) {
        const size_t next = hi > step ? hi - step : 0;
        // hi - 1 is known not older, so the boundary lies in this window once the element before
        // next is older or the start is reached.
        if (next == 0 || older(next - 1)) {
            // The boundary lies in [next, hi - 1]: binary search there.
            const auto stop =
                std::partition_point(minima_.begin() + static_cast<std::ptrdiff_t>(next),
                                     minima_.begin() + static_cast<std::ptrdiff_t>(hi - 1),
                                     [&](const std::pair<int64_t, uint64_t>& m) {
                                         return IsOlderThanTimespan(record.time, m.first, timespan);
                                     });
            hi = static_cast<size_t>(stop - minima_.begin());
            break;
        }
        hi = next;
        step *= 2;
    }
    // No entry is older, so the walk covers the whole list and the match found above lies in it.
    if (hi == 0)
        return true;
    // The walk only reaches entries after the one it stops at, so a match counts only if its
    // sequence is higher.
    return found->second > minima_[hi - 1].second;
}

}  // namespace varlo
