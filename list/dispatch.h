// The monitor: the monitor list's entries with the view state behind them (dispatch
// position, Stop, sorting) and `DispatchNewMessages`, which judges every new record once:
// filter and its actions, repeated-call suppression, the alias file, the visible-list cut,
// the entry and the record's `shown` flag. Plain C++; the document owns one and the desktop
// view shows it through a Qt item model. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "aliases.h"
#include "background_sort.h"
#include "message_list.h"
#include "monitor_list.h"
#include "monitor_sort.h"
#include "repeat_index.h"

namespace varlo {

class CompiledFilter;

// The settings the dispatch reads, as they stand at the start of a pass.
struct DispatchSettings {
    std::string filter;  // Windows-1252 bytes
    int filterfct = 0;
    int totop = 0;
    int startprg = 0;
    std::string programname;
    int eliminatecalls = 0;
    int eliminatecalls_timespan = 60;
    int cutvislist = 0;
    int cutvislistnum = 0;
    int jumptolistend = 1;
};

// Everything the dispatch asks of its surroundings. Every call comes synchronously from
// within a pass; none may destroy the monitor.
class DispatchHost {
  public:
    virtual ~DispatchHost() = default;
    virtual DispatchSettings CurrentDispatchSettings() const = 0;
    // A filter hit with `totop` set.
    virtual void BringToFront() {}
    // Starts `file` for `record` (played when it is a sound file, else executed or opened);
    // false when neither worked. The record's texts reach the file only as arguments.
    virtual bool StartFile(const std::string& /*file*/, const CMsg& /*record*/) { return false; }
    // Progress of a pass over the records [from, to).
    virtual void ProgressBegin(uint64_t /*from*/, uint64_t /*to*/) {}
    virtual void ProgressStep(uint64_t /*position*/) {}
    virtual void ProgressEnd() {}
    // A record got its entry, in record order; `alias` is its Alias column.
    virtual void RecordShown(uint64_t /*position*/, const CMsg& /*record*/,
                             const std::string& /*alias*/) {}
    // After every pass and every Delete: entries in the monitor list, records in the list.
    virtual void CountsChanged(size_t /*entries*/, size_t /*records*/) {}
    // A pass added entries and `jumptolistend` is set.
    virtual void ScrollToEnd() {}
    // A pass used up its time slice and stopped early: call DispatchNewMessages again once
    // the host's own events have been served. Not called while no time slice is set.
    virtual void ContinueLater() {}
    // A sort started by StartSortByColumn goes on: call ContinueSort after `delay`, once the
    // host's own events have been served.
    virtual void ContinueSortLater(std::chrono::milliseconds /*delay*/) {}
    // Progress of a sort in the background: `done` of `total` steps of taking the keys.
    virtual void SortProgressBegin(uint64_t /*total*/) {}
    virtual void SortProgressStep(uint64_t /*done*/) {}
    virtual void SortProgressEnd() {}
    // A sort was put in force (at once or from the background).
    virtual void SortApplied(int /*column*/, bool /*ascending*/) {}
};

class CMonitor {
  public:
    // All three must outlive the monitor.
    CMonitor(CMessageList& list, CAliases& aliases, DispatchHost& host);
    ~CMonitor();

    // Limits one call of DispatchNewMessages to about `slice` of work, so that a long pass (a
    // Rebuild of a big list through a big filter) leaves the host room to serve its events:
    // the pass stops early, keeps its progress open and asks the host to continue it. Zero,
    // the default, runs every pass to its end.
    void SetTimeSlice(std::chrono::microseconds slice) { slice_ = slice; }
    // A pass stopped by its time slice that has not been continued to its end yet.
    bool PassPending() const { return passOpen_; }

    // Judges every record from the dispatch position to the end of the list. Does nothing
    // while stopped. A call from within a pass (through a host callback) only makes the
    // running pass go on to the records added meanwhile.
    void DispatchNewMessages();

    // Empties the monitor list and judges the whole message list again (the view's initial
    // update after New and Open, Update/F5, changed filter settings). Asked from within a
    // pass, it runs when the pass is over.
    void Rebuild();

    // Removes the given entries from the monitor list; the records stay in the message list
    // and come back with the next Rebuild.
    void Delete(const std::vector<size_t>& entryIndices);

    // Stop: while stopped, new records collect without entries, actions or counts; releasing
    // it catches up with them at once.
    void SetStopped(bool stopped);
    bool Stopped() const { return stopped_; }

    // Sorts by `column` with the header-click direction rule.
    void SortByColumn(int column);
    const SortState& Sort() const { return sort_; }

    // The same sort for a header click, without holding the caller: a list of at least
    // BackgroundSortFrom() entries gathers its keys in slices and sorts them on a worker
    // thread (ContinueSort takes it on), shorter ones sort at once. The result is the same:
    // clicks during a sort queue behind it, entries that arrive meanwhile follow the sorted
    // ones in arrival order, a removal first brings the sorts to their end, a Rebuild drops
    // them.
    void StartSortByColumn(int column);
    void ContinueSort();
    bool SortPending() const { return sorter_.Current() != BackgroundSort::State::kIdle; }
    // Runs the pending sorts to their end now.
    void FinishSorts();
    void SetBackgroundSortFrom(size_t entries) { backgroundSortFrom_ = entries; }
    size_t BackgroundSortFrom() const { return backgroundSortFrom_; }

    uint64_t DispatchPosition() const { return dispatchPosition_; }
    CMonitorList& Entries() { return entries_; }
    const CMonitorList& Entries() const { return entries_; }

  private:
    bool Judge(uint64_t position, const DispatchSettings& s, const CompiledFilter& filter);
    // The filter compiled from `text`; compiled again only when the text changes.
    const CompiledFilter& FilterFor(const std::string& text);
    void ClosePass();
    void StartQueuedSort();
    void ApplySort();
    void EndSortProgress();
    void DropSorts();

    CMessageList& list_;
    CAliases& aliases_;
    DispatchHost& host_;
    CMonitorList entries_;
    RepeatIndex repeats_;
    SortState sort_;
    uint64_t dispatchPosition_ = 0;
    bool stopped_ = false;
    bool dispatching_ = false;
    bool rebuildPending_ = false;
    std::unique_ptr<CompiledFilter> filter_;
    std::string filterText_;
    std::chrono::microseconds slice_{0};
    bool passOpen_ = false;   // progress begun, the pass not yet at its end
    bool passAdded_ = false;  // the open pass has added entries
    BackgroundSort sorter_;
    // Clicks waiting behind the running sort: column and direction.
    std::deque<std::pair<int, bool>> queuedSorts_;
    size_t backgroundSortFrom_ = 50000;
    bool sortProgressOpen_ = false;
    // While set, follows entries through the sorts put in force: where[i] is the index now of
    // the entry that had index i (for indices given before the sorts ended).
    std::vector<size_t>* sortTrace_ = nullptr;
};

}  // namespace varlo
