// Login checks on a one-thread pool with the verdict delivered through a future watcher:
// Check on the main thread, verification on the pool thread, the verdict on the main thread.
#include "password_checker.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <memory>

#include "password_hash.h"

namespace varlo {

PasswordChecker::PasswordChecker() {
    pool_.setMaxThreadCount(1);
}

PasswordChecker::~PasswordChecker() {
    pool_.waitForDone();
}

void PasswordChecker::Check(std::string stored, std::string attempt, QObject* context,
                            std::function<void(bool)> done) {
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    // The watcher belongs to the context: when the context goes, the watcher goes with it and
    // the verdict is never delivered.
    auto* watcher = new QFutureWatcher<bool>(context);
    ++pending_;
    QObject::connect(watcher, &QObject::destroyed, [abandoned] { abandoned->store(true); });
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)] {
                         const bool accepted = watcher->result();
                         watcher->deleteLater();
                         done(accepted);
                     });
    watcher->setFuture(QtConcurrent::run(&pool_, [this, abandoned, stored = std::move(stored),
                                                  attempt = std::move(attempt)]() mutable {
        const bool accepted = !abandoned->load() && VerifyPassword(stored, attempt);
        WipeSecret(attempt);
        --pending_;
        return accepted;
    }));
}

}  // namespace varlo
