// BackgroundSort: runs one MonitorSortJob without holding the main thread for long. The keys
// are gathered on the main thread in slices (Continue), then sorted on a worker thread, which
// touches nothing but the job; Continue tells when the order is ready. A job dropped while its
// worker runs is left to the worker, which frees it when done. Main thread only.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "monitor_sort.h"

namespace varlo {

class BackgroundSort {
  public:
    enum class State { kIdle, kGathering, kSorting, kArranging, kDone };

    BackgroundSort() = default;
    ~BackgroundSort();
    BackgroundSort(const BackgroundSort&) = delete;
    BackgroundSort& operator=(const BackgroundSort&) = delete;

    // Takes a new job (any job before is dropped).
    void Start(std::unique_ptr<MonitorSortJob> job);
    // One step: gathers until `deadline`, starts the worker once all is gathered, looks
    // whether it is done, or copies the entries in their new order until `deadline`. The list
    // may only have grown at its end since Start.
    State Continue(const CMonitorList& list, std::chrono::steady_clock::time_point deadline);
    // Does the rest here (or waits for the worker): the order is ready after it.
    void Finish(const CMonitorList& list);
    State Current() const { return state_; }
    // The job in hand, or null while idle.
    const MonitorSortJob* Job() const { return shared_ ? shared_->job.get() : nullptr; }
    // The finished job (kDone), leaving the runner idle.
    std::unique_ptr<MonitorSortJob> Take();
    // Drops the job; a running worker finishes and frees it on its own.
    void Cancel();

  private:
    struct Shared {
        std::unique_ptr<MonitorSortJob> job;
        std::atomic<bool> sorted{false};
    };

    std::shared_ptr<Shared> shared_;
    std::thread worker_;
    State state_ = State::kIdle;
};

}  // namespace varlo
