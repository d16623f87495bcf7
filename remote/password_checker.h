// Runs login checks against a hashed password on two worker threads of its own, so that the
// ~90 ms verification never holds up the main thread or other clients. Owned by the
// server; Check is called and its answer delivered on the main thread.
#pragma once

#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <string>

namespace varlo {

class PasswordChecker {
  public:
    PasswordChecker();
    // Waits for a check that is running; queued checks whose context is gone end at once.
    ~PasswordChecker();

    // Verifies `attempt` against `stored` off the main thread and calls `done` with the
    // verdict on `context`'s thread. `done` is never called once `context` is destroyed, and
    // a check still queued then is skipped. Up to two checks run at a time, in order (each
    // takes 64 MiB while it runs); the server's login gate lets each address have one.
    void Check(std::string stored, std::string attempt, QObject* context,
               std::function<void(bool accepted)> done);

    // Checks queued or running.
    int Pending() const { return pending_.load(); }

  private:
    QThreadPool pool_;
    std::atomic<int> pending_{0};
};

}  // namespace varlo
