// A Find over the monitor list in slices of the event loop.
#include "list_search.h"

#include <algorithm>

#include "monitor_list.h"

namespace varlo {
namespace {

// Short enough for calls that arrive meanwhile; entries are searched this many between looks
// at the clock.
constexpr auto kSlice = std::chrono::milliseconds(10);
constexpr size_t kEntriesPerLook = 4096;

}  // namespace

ListSearch::ListSearch(const CMonitorList& entries, QObject* parent)
    : QObject(parent), entries_(entries) {
    next_.setSingleShot(true);
    connect(&next_, &QTimer::timeout, this,
            [this] { Slice(std::chrono::steady_clock::now() + kSlice); });
}

void ListSearch::Start(std::string needle, size_t from) {
    needle_ = std::move(needle);
    nextSequence_ = entries_.FirstSequence() + from;
    end_ = entries_.FirstSequence() + entries_.Count();
    generation_ = entries_.Generation();
    running_ = true;
    next_.start(0);
}

void ListSearch::Finish() {
    if (running_)
        Slice(std::chrono::steady_clock::time_point::max());
}

void ListSearch::Cancel() {
    running_ = false;
    next_.stop();
}

bool ListSearch::Slice(std::chrono::steady_clock::time_point deadline) {
    if (!running_)
        return true;
    if (entries_.Generation() != generation_) {
        // Reordered or thinned out: the place reached means nothing in the new order, so the
        // search starts again at its top, over the whole list as it is now.
        generation_ = entries_.Generation();
        nextSequence_ = entries_.FirstSequence();
        end_ = nextSequence_ + entries_.Count();
    }
    // Entries the cut took from the front were searched already or are out of reach.
    const uint64_t first = entries_.FirstSequence();
    size_t from = static_cast<size_t>(std::max(nextSequence_, first) - first);
    const size_t end = static_cast<size_t>(std::max(end_, first) - first);
    while (from < end) {
        const size_t to = std::min(end, from + kEntriesPerLook);
        const long long hit = entries_.Find(needle_, from, to);
        if (hit >= 0) {
            Cancel();
            emit finished(hit);
            return true;
        }
        from = to;
        if (from < end && std::chrono::steady_clock::now() >= deadline) {
            nextSequence_ = first + from;
            next_.start(0);
            return false;
        }
    }
    Cancel();
    emit finished(-1);
    return true;
}

}  // namespace varlo
