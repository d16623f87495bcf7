// A monitor sort gathered in slices and sorted on a worker thread.
#include "background_sort.h"

namespace varlo {

// Cancel detaches a running worker, which still holds its own share of the job, so destruction
// never waits for a sort.
BackgroundSort::~BackgroundSort() {
    Cancel();
}

void BackgroundSort::Start(std::unique_ptr<MonitorSortJob> job) {
    // Cancel comes first: later assigning a new thread to a still joinable `worker_` would call
    // std::terminate.
    Cancel();
    shared_ = std::make_shared<Shared>();
    shared_->job = std::move(job);
    state_ = State::kGathering;
}

BackgroundSort::State BackgroundSort::Continue(const CMonitorList& list,
                                               std::chrono::steady_clock::time_point deadline) {
    // Each call advances at most one state; the worker starts in the call whose Gather reports all
    // keys taken.
    if (state_ == State::kGathering && shared_->job->Gather(list, deadline)) {
        state_ = State::kSorting;
        // The worker owns a share of the job: a Cancel while it runs frees nothing under it.
        worker_ = std::thread([shared = shared_] {
            shared->job->Sort();
            shared->sorted.store(true, std::memory_order_release);
        });
    } else if (state_ == State::kSorting && shared_->sorted.load(std::memory_order_acquire)) {
        // The acquire load pairs with the worker's release store, so the sorted job is seen whole;
        // the join only waits for the thread's exit.
        worker_.join();
        state_ = State::kArranging;
    } else if (state_ == State::kArranging && shared_->job->Arrange(list, deadline)) {
        state_ = State::kDone;
    }
    return state_;
}

void BackgroundSort::Finish(const CMonitorList& list) {
    const auto never = std::chrono::steady_clock::time_point::max();
    if (state_ == State::kGathering) {
        shared_->job->Gather(list, never);
        // No worker was started yet, so the sort runs here; the check below then arranges the
        // result.
        shared_->job->Sort();
    } else if (state_ == State::kSorting) {
        worker_.join();
    }
    if (state_ != State::kIdle && state_ != State::kDone) {
        shared_->job->Arrange(list, never);
        state_ = State::kDone;
    }
}

std::unique_ptr<MonitorSortJob> BackgroundSort::Take() {
    if (state_ != State::kDone)
        return nullptr;
    std::unique_ptr<MonitorSortJob> job = std::move(shared_->job);
    shared_.reset();
    state_ = State::kIdle;
    return job;
}

void BackgroundSort::Cancel() {
    if (worker_.joinable())
        worker_.detach();
    shared_.reset();
    state_ = State::kIdle;
}

}  // namespace varlo
