// The entries of the monitor list, without any widget: each entry designates its record by
// position in the message list and keeps its Alias column text. An entry whose record the
// list's front cut removed keeps showing a copy of that record. Owned by the monitor
// (dispatch); main thread only. A Qt item model follows it through MonitorObserver.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "message_list.h"
#include "msg.h"

namespace varlo {

enum MonitorColumn {
    kColTime = 0,
    kColSource,
    kColType,
    kColRate,
    kColAddress,
    kColAlias,
    kColFunction,
    kColMessage,
    kColumnCount
};

struct MonitorEntry {
    uint64_t position = 0;  // the record's position in the message list
    std::string alias;      // the Alias column as set when the entry was made or edited
};

// Told before and after every change, so that an item model can announce it.
class MonitorObserver {
  public:
    virtual ~MonitorObserver() = default;
    virtual void BeginAppend(size_t /*index*/) {}
    virtual void EndAppend() {}
    virtual void BeginRemove(size_t /*first*/, size_t /*last*/) {}
    virtual void EndRemove() {}
    virtual void BeginReset() {}
    virtual void EndReset() {}
    virtual void BeginReorder() {}
    // `order[i]` is the old index of the new entry i.
    virtual void EndReorder(const std::vector<size_t>& /*order*/) {}
    virtual void EntryChanged(size_t /*index*/) {}
};

class CMonitorList {
  public:
    // `list` must outlive this object; the monitor registers itself as its cut observer.
    explicit CMonitorList(CMessageList& list);
    ~CMonitorList();
    CMonitorList(const CMonitorList&) = delete;
    CMonitorList& operator=(const CMonitorList&) = delete;

    void SetObserver(MonitorObserver* observer) { observer_ = observer; }

    size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    const MonitorEntry& Entry(size_t index) const { return entries_[index]; }

    // The record behind entry `index`: in the message list, or the copy kept after the front
    // cut; null only when the whole list was emptied under the entry.
    const CMsg* Record(size_t index) const { return RecordAt(entries_[index].position); }
    const CMsg* RecordAt(uint64_t position) const;

    // The eight column texts (Windows-1252 bytes, the time in the formatter's text).
    std::string ColumnText(size_t index, int column) const;
    static std::string ColumnText(const CMsg& msg, const std::string& alias, int column);

    void Append(uint64_t position, std::string alias);
    void RemoveFirst();
    // Removes the entries at the given indices (any order, duplicates allowed).
    void Remove(std::vector<size_t> indices);
    void Clear();
    void SetAlias(size_t index, std::string alias);

    // Puts in force an order whose entries were copied beforehand (a long sort's last part,
    // done in slices): `arranged[i]` is a copy of the entry at index `order[i]`, taken while
    // the list at most grew at its end and kept no alias edit (Edits() unchanged); else the
    // order is applied as by Reorder. Entries after the order's end follow in their order.
    // Returns the entries that were replaced, for the caller to dispose of.
    std::deque<MonitorEntry> Rearrange(std::deque<MonitorEntry> arranged, std::vector<size_t> order,
                                       uint64_t edits);
    // Counts the alias edits (SetAlias).
    uint64_t Edits() const { return edits_; }

    // Reorders the entries; `order[i]` is the old index of the new entry i.
    void Reorder(const std::vector<size_t>& order);

    // Searches the cell texts (each cut to 299 characters) of the entries from `from` up to
    // `to` (the end at most) for `needle`, without regard to case; the first entry with a hit,
    // or -1.
    long long Find(const std::string& needle, size_t from, size_t to = SIZE_MAX) const;

    // Entries hold sequence numbers: entry i has number FirstSequence() + i. They survive
    // RemoveFirst and Append; every other change bumps Generation().
    uint64_t FirstSequence() const { return firstSequence_; }
    uint64_t Generation() const { return generation_; }

  private:
    void OnRecordCut(uint64_t position, const CMsg& msg);
    void Forget(uint64_t position);

    CMessageList& list_;
    MonitorObserver* observer_ = nullptr;
    std::deque<MonitorEntry> entries_;
    uint64_t firstSequence_ = 0;
    uint64_t generation_ = 0;
    uint64_t edits_ = 0;

    // Which positions still in the list have an entry: flags_[p - flagsBase_].
    std::deque<uint8_t> flags_;
    uint64_t flagsBase_ = 0;
    // Copies of cut-away records that entries still show.
    std::unordered_map<uint64_t, CMsg> detached_;
};

}  // namespace varlo
