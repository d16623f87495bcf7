// ListSearch: one Find over the monitor list that leaves the window free: the entries are
// searched in slices, one slice per pass of the event loop. It searches the entries the list
// had when it started (later ones are not its business) and follows them when the list's cut
// takes entries from the front; a list reordered or thinned out under it is searched again
// from its top. Main thread only.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <string>

namespace varlo {

class CMonitorList;

class ListSearch : public QObject {
    Q_OBJECT

  public:
    // `entries` must outlive the search.
    explicit ListSearch(const CMonitorList& entries, QObject* parent = nullptr);

    // Searches for `needle` (Windows-1252) from entry `from` on; a running search is dropped.
    void Start(std::string needle, size_t from);
    bool Running() const { return running_; }
    // Searches the rest now.
    void Finish();
    void Cancel();

  signals:
    // The first entry with a hit, or -1.
    void finished(long long hit);

  private:
    // Searches until `deadline`; false while entries are left.
    bool Slice(std::chrono::steady_clock::time_point deadline);

    const CMonitorList& entries_;
    QTimer next_;
    std::string needle_;
    // Sequence numbers (which the front cut leaves as they are) of the next entry to search
    // and of the one after the last.
    uint64_t nextSequence_ = 0;
    uint64_t end_ = 0;
    uint64_t generation_ = 0;
    bool running_ = false;
};

}  // namespace varlo
