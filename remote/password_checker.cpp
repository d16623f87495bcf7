// Login checks on a two-thread pool with the verdict delivered through a future watcher:
// Check on the main thread, verification on the pool thread, the verdict on the main thread.
#include "password_checker.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <memory>

#include "password_hash.h"

namespace varlo {

PasswordChecker::PasswordChecker() {
    // Two checks at a time: one slow client does not hold up the next login. Each takes
    // 64 MiB while it runs, so no more.
    pool_.setMaxThreadCount(2);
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
