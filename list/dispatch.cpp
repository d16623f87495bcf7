// DispatchNewMessages and the monitor commands that rerun it.
#include "dispatch.h"

#include <algorithm>
#include <numeric>
#include <thread>

#include "filter_stage.h"

namespace varlo {

CMonitor::CMonitor(CMessageList& list, CAliases& aliases, DispatchHost& host)
    : list_(list), aliases_(aliases), host_(host), entries_(list) {}

CMonitor::~CMonitor() = default;

// Compiled once per filter text; the reference stays valid for a whole pass, since a pass's
// settings, and so its text, are fixed at its start.
const CompiledFilter& CMonitor::FilterFor(const std::string& text) {
    if (!filter_ || text != filterText_) {
        filter_ = std::make_unique<CompiledFilter>(text);
        filterText_ = text;
    }
    return *filter_;
}

void CMonitor::ClosePass() {
    if (!passOpen_)
        return;
    passOpen_ = false;
    host_.ProgressEnd();
}

// Returns true when the record got an entry.
bool CMonitor::Judge(uint64_t position, const DispatchSettings& s, const CompiledFilter& filter) {
    const int fct = EffectiveFilterFunction(s.filterfct);
    CMsg* r = list_.AtPosition(position);
    if (r == nullptr)
        return false;

    // Patterns count only when the filter text is set and either `totop` or a filter function asks
    // for them.
    if ((s.totop != 0 || fct != kFilterNone) && !s.filter.empty()) {
        // Reject mode starts from shown and accept mode from hidden; a match flips each, so reject
        // with a match hides the record and accept with a match shows it.
        bool show = fct == kFilterReject;
        if (!filter.HasPatterns()) {
            show = true;
        } else if (filter.Matches(MatchTexts(*r, aliases_.Lookup(r->address)))) {
            show = fct != kFilterReject;
        }
        if (show) {
            if (s.totop != 0)
                host_.BringToFront();
            if (s.startprg != 0)
                host_.StartFile(s.programname, *r);
            // A callback may have run a nested event loop that changed the list.
            r = list_.AtPosition(position);
            if (r == nullptr)
                return false;
        }
        // Without a filter function the patterns only decide the actions.
        if (fct == kFilterNone && s.totop != 0)
            show = true;
        if (!show) {
            r->shown = 0;
            return false;
        }
    }

    if (!entries_.Empty() && s.eliminatecalls != 0 && s.eliminatecalls_timespan != 0 &&
        repeats_.IsRepeat(entries_, *r, s.eliminatecalls, s.eliminatecalls_timespan)) {
        r->shown = 0;
        return false;
    }

    r->shown = 1;
    std::string alias = aliases_.Lookup(r->address);
    if (!alias.empty() && !aliases_.current.file.empty()) {
        // Copied: a nested loop in the callback may change `aliases_.current`, whose file a
        // reference would otherwise follow.
        const std::string file = aliases_.current.file;
        host_.StartFile(file, *r);
        r = list_.AtPosition(position);
        if (r == nullptr)
            return false;
    }
    if (s.cutvislist != 0 && s.cutvislistnum > 0) {
        // The cut takes the first entries of the sorted list.
        if (SortPending() && entries_.Count() >= static_cast<size_t>(s.cutvislistnum))
            FinishSorts();
        // Removes until one below the cut, so after the append the list holds exactly
        // `cutvislistnum`: with 100 and 100 entries, one goes and the new one makes 100.
        while (entries_.Count() >= static_cast<size_t>(s.cutvislistnum))
            entries_.RemoveFirst();
    }
    entries_.Append(position, alias);
    host_.RecordShown(position, *r, alias);
    return true;
}

void CMonitor::DispatchNewMessages() {
    // A nested call from a host callback returns here; the running loop reads the list's end anew
    // and takes its new records.
    if (dispatching_)
        return;
    if (stopped_) {
        ClosePass();  // a sliced pass that Stop interrupted
        return;
    }
    dispatching_ = true;
    const DispatchSettings s = host_.CurrentDispatchSettings();
    if (s.eliminatecalls == 0 || s.eliminatecalls_timespan == 0)
        repeats_.Reset();
    const CompiledFilter& filter = FilterFor(s.filter);

    // Records dropped from the front of the list since the last pass are passed over: the pass
    // starts at the first one still there.
    uint64_t d = std::max(dispatchPosition_, list_.FirstPosition());
    // Only the first slice of a pass begins progress; continuations reuse it and keep `passAdded_`
    // from earlier slices.
    if (!passOpen_) {
        host_.ProgressBegin(d, list_.EndPosition());
        passOpen_ = true;
        passAdded_ = false;
    }
    const auto start = std::chrono::steady_clock::now();
    bool sliceUsed = false;
    // The end is read anew each round: records added from within a callback are judged in
    // this pass, in order.
    for (uint64_t judged = 0;; ++d, ++judged) {
        if (d < list_.FirstPosition())
            d = list_.FirstPosition();
        // A Stop or a Rebuild asked for by a callback ends the loop; the position reached is kept.
        if (d >= list_.EndPosition() || stopped_ || rebuildPending_)
            break;
        if (d % 64 == 0)
            host_.ProgressStep(d);
        // The clock is read every few records; at least one is judged per call.
        if (slice_.count() > 0 && judged % 8 == 0 && judged != 0 &&
            std::chrono::steady_clock::now() - start >= slice_) {
            sliceUsed = true;
            break;
        }
        if (Judge(d, s, filter))
            passAdded_ = true;
    }
    dispatchPosition_ = d;
    // A sliced stop leaves the progress open and clears `dispatching_` before ContinueLater, so a
    // continuation the host makes at once is not swallowed by the guard.
    if (sliceUsed) {
        host_.CountsChanged(entries_.Count(), list_.Count());
        dispatching_ = false;
        host_.ContinueLater();
        return;
    }
    if (passAdded_ && s.jumptolistend != 0)
        host_.ScrollToEnd();
    host_.CountsChanged(entries_.Count(), list_.Count());
    passOpen_ = false;
    host_.ProgressEnd();
    dispatching_ = false;
    // Run only now that `dispatching_` is clear; called earlier, Rebuild would just set the flag
    // again.
    if (rebuildPending_) {
        rebuildPending_ = false;
        Rebuild();
    }
}

void CMonitor::Rebuild() {
    // Deferred: the running pass sees the flag, breaks off and calls Rebuild at its end.
    if (dispatching_) {
        rebuildPending_ = true;
        return;
    }
    ClosePass();  // a sliced pass starts over
    DropSorts();  // the list starts anew in arrival order
    dispatchPosition_ = 0;
    entries_.Clear();
    DispatchNewMessages();
}

void CMonitor::Delete(const std::vector<size_t>& entryIndices) {
    if (entryIndices.empty())
        return;
    std::vector<size_t> indices = entryIndices;
    // Indices are taken as shown; e.g. with a pending sort moving the entry at 2 to 0, ApplySort
    // turns where[2] from 2 into 0 and Remove gets 0.
    if (SortPending()) {
        // The indices are those of the list shown: they follow their entries through the
        // sorts, which end first.
        std::vector<size_t> where(entries_.Count());
        std::iota(where.begin(), where.end(), size_t{0});
        sortTrace_ = &where;
        FinishSorts();
        sortTrace_ = nullptr;
        for (size_t& i : indices) {
            if (i < where.size())
                i = where[i];
        }
    }
    entries_.Remove(indices);
    host_.CountsChanged(entries_.Count(), list_.Count());
}

void CMonitor::SetStopped(bool stopped) {
    if (stopped_ == stopped)
        return;
    stopped_ = stopped;
    // Stopping does nothing more here: a sliced pass it interrupts is closed by the next
    // DispatchNewMessages.
    if (!stopped_)
        DispatchNewMessages();
}

void CMonitor::SortByColumn(int column) {
    // Pending and queued sorts end first, so this sort is the last one applied and its order
    // stands.
    FinishSorts();
    sort_.Click(column);
    SortMonitorList(entries_, sort_.sortColumn, sort_.sortAscending,
                    [this](uint32_t address) { return aliases_.Lookup(address); });
}

void CMonitor::StartSortByColumn(int column) {
    sort_.Click(column);
    queuedSorts_.emplace_back(sort_.sortColumn, sort_.sortAscending);
    if (!SortPending())
        StartQueuedSort();
}

void CMonitor::StartQueuedSort() {
    // A short list sorts at once and the loop takes the next queued click; a background sort
    // leaves SortPending true and ends the loop.
    while (!queuedSorts_.empty() && !SortPending()) {
        const auto [column, ascending] = queuedSorts_.front();
        queuedSorts_.pop_front();
        auto job = std::make_unique<MonitorSortJob>(
            entries_, column, ascending,
            [this](uint32_t address) { return aliases_.Lookup(address); });
        const size_t size = job->Size();
        const size_t work = job->Work();
        sorter_.Start(std::move(job));
        if (size < backgroundSortFrom_) {
            sorter_.Finish(entries_);
            ApplySort();
        } else {
            if (!sortProgressOpen_) {
                sortProgressOpen_ = true;
                host_.SortProgressBegin(work);
            }
            host_.ContinueSortLater(std::chrono::milliseconds(0));
        }
    }
}

void CMonitor::ContinueSort() {
    if (!SortPending())
        return;
    // A slice short enough for the calls that arrive meanwhile.
    constexpr auto kGatherSlice = std::chrono::milliseconds(10);
    switch (sorter_.Continue(entries_, std::chrono::steady_clock::now() + kGatherSlice)) {
        case BackgroundSort::State::kGathering:
            host_.SortProgressStep(sorter_.Job()->Done());
            host_.ContinueSortLater(std::chrono::milliseconds(0));
            break;
        case BackgroundSort::State::kSorting:
            host_.SortProgressStep(sorter_.Job()->Done());
            host_.ContinueSortLater(std::chrono::milliseconds(5));
            break;
        case BackgroundSort::State::kArranging:
            host_.ContinueSortLater(std::chrono::milliseconds(0));
            break;
        case BackgroundSort::State::kDone:
            ApplySort();
            // The next queued click starts before progress is ended, so a chain of background
            // sorts keeps one progress.
            StartQueuedSort();
            if (!SortPending())
                EndSortProgress();
            break;
        case BackgroundSort::State::kIdle:
            break;
    }
}

void CMonitor::ApplySort() {
    std::unique_ptr<MonitorSortJob> job = sorter_.Take();
    if (!job)
        return;
    std::vector<size_t> order = job->TakeOrder();
    if (sortTrace_ != nullptr) {
        // Entries that arrived while the sort ran keep their index: they follow the sorted
        // ones in arrival order.
        std::vector<size_t> newIndex(entries_.Count());
        std::iota(newIndex.begin(), newIndex.end(), size_t{0});
        for (size_t i = 0; i < order.size(); ++i)
            newIndex[order[i]] = i;
        for (size_t& w : *sortTrace_)
            w = w < newIndex.size() ? newIndex[w] : w;
    }
    std::deque<MonitorEntry> replaced =
        entries_.Rearrange(job->TakeArranged(), std::move(order), job->ArrangedEdits());
    // A million entries take a while to free: not on this thread.
    if (replaced.size() > 4096)
        std::thread([old = std::move(replaced)]() mutable { old.clear(); }).detach();
    // The job, though emptied of its order and entries, still tells the column and direction.
    host_.SortApplied(job->Column(), job->Ascending());
}

void CMonitor::EndSortProgress() {
    if (!sortProgressOpen_)
        return;
    sortProgressOpen_ = false;
    host_.SortProgressEnd();
}

void CMonitor::FinishSorts() {
    if (!SortPending())
        return;
    sorter_.Finish(entries_);
    ApplySort();
    // The queued ones at once, too.
    const size_t from = backgroundSortFrom_;
    backgroundSortFrom_ = static_cast<size_t>(-1);
    StartQueuedSort();
    backgroundSortFrom_ = from;
    EndSortProgress();
}

void CMonitor::DropSorts() {
    queuedSorts_.clear();
    // Cancel leaves a running worker to finish and free its job; nothing of it is applied.
    sorter_.Cancel();
    EndSortProgress();
}

}  // namespace varlo
