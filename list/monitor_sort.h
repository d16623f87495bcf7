// Sorting the monitor list by a column: the header-click direction rule and the comparison
// of two entries' records per column. Called by the view's header handler; main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "monitor_list.h"
#include "msg.h"

namespace varlo {

// The first click on a column sorts ascending, the next one descending, the third ascending
// again. `lastSortColumn` starts at 0, so the very first click on Time sorts descending.
struct SortState {
    int sortColumn = 0;
    bool sortAscending = true;
    int lastSortColumn = 0;

    void Click(int column);
};

// Negative, zero or positive as entry a sorts before, with or after entry b in ascending order
// of `column`: Time by position, Source, Type, Bit/s by actual rate (512 first), Address
// unsigned, Alias and Message by text without regard to ASCII case, Function by number.
int CompareEntries(int column, uint64_t positionA, const CMsg& a, const std::string& aliasA,
                   uint64_t positionB, const CMsg& b, const std::string& aliasB);

// Texts compared byte by byte with ASCII letters folded to lower case.
int CompareNoCase(const std::string& a, const std::string& b);

// One sort of the monitor list in two parts: the entries' keys are gathered on the main thread,
// in parts of any size between which the list may only grow at its end; the gathered keys are
// then sorted on any thread, touching nothing but the job. Each entry's key is taken once
// (texts folded once), so a million entries sort in a fraction of a second. The Alias column
// compares the aliases the table gives now (`aliasOf`, asked once per run of an address), not
// the texts the entries show.
class MonitorSortJob {
  public:
    // Sorts the entries the list has now (their count is fixed here) by `column`.
    MonitorSortJob(const CMonitorList& list, int column, bool ascending,
                   std::function<std::string(uint32_t address)> aliasOf);
    ~MonitorSortJob();
    MonitorSortJob(const MonitorSortJob&) = delete;
    MonitorSortJob& operator=(const MonitorSortJob&) = delete;

    int Column() const { return column_; }
    bool Ascending() const { return ascending_; }
    size_t Size() const { return size_; }
    // The steps of gathering (an entry measured or taken is one) and those done.
    size_t Work() const { return column_ == kColMessage ? 2 * size_ : size_; }
    size_t Done() const { return (column_ == kColMessage ? measuredUpTo_ : 0) + next_; }

    // Takes the keys of further entries until `deadline` (a few hundred at least); true once
    // every entry's key is taken. The first Size() entries must be those of the construction.
    bool Gather(const CMonitorList& list, std::chrono::steady_clock::time_point deadline);
    // Sorts the gathered keys stably, in the order of CompareEntries; any thread.
    void Sort();
    // After Sort: order[i] is the index before the sort of the entry that goes to place i.
    const std::vector<size_t>& Order() const { return order_; }
    std::vector<size_t> TakeOrder() { return std::move(order_); }
    // After Sort, on the main thread: copies entries in the new order until `deadline` (a few
    // hundred at least), so that the order is put in force without moving a million entries
    // at once; true once all are copied. As for Gather, the list may only have grown.
    bool Arrange(const CMonitorList& list, std::chrono::steady_clock::time_point deadline);
    std::deque<MonitorEntry> TakeArranged() { return std::move(arranged_); }
    // The list's alias edits when the copying began.
    uint64_t ArrangedEdits() const { return arrangedEdits_; }

    // The job's own records of the entries (defined with the sort).
    struct Item;
    struct TextRef;

  private:
    int column_;
    bool ascending_;
    bool text_;
    size_t size_;
    std::function<std::string(uint32_t address)> aliasOf_;
    std::vector<Item> items_;
    std::vector<TextRef> texts_;
    std::string block_;  // the folded texts, one after the other
    size_t next_ = 0;    // the first entry whose key is not taken yet
    bool measured_ = true;
    size_t measuredUpTo_ = 0;  // entries whose text length is added up
    size_t textBytes_ = 0;
    bool haveAddress_ = false;
    uint32_t address_ = 0;
    size_t aliasOffset_ = 0;  // the last alias's place in the block
    size_t aliasLength_ = 0;
    std::vector<size_t> order_;
    std::deque<MonitorEntry> arranged_;
    uint64_t arrangedEdits_ = 0;
};

// Sorts the entries stably by `column` at once: a MonitorSortJob run to its end.
void SortMonitorList(CMonitorList& list, int column, bool ascending,
                     const std::function<std::string(uint32_t address)>& aliasOf);

}  // namespace varlo
