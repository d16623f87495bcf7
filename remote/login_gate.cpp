// Per-address queues of password checks with a growing pause after wrong passwords; timers
// of the main thread's event loop start the next check when its time has come.
#include "login_gate.h"

#include <QTimer>
#include <algorithm>
#include <chrono>

namespace varlo {
namespace {

// Beyond this many remembered addresses, those with no failures, no check and no waiting
// client are dropped, and those whose pause ended an hour ago.
constexpr size_t kForgetAbove = 4096;
constexpr int64_t kRememberFailuresMs = 3600 * 1000;

}  // namespace

QHostAddress ClientAddress(const QHostAddress& peer) {
    bool ok = false;
    const quint32 v4 = peer.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : peer;
}

QString ClientNetwork(const QHostAddress& address) {
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address.toString();
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

LoginGate::LoginGate(int pauseMs, int maxPauseMs, QObject* parent)
    : QObject(parent), pauseMs_(pauseMs), maxPauseMs_(std::max(pauseMs, maxPauseMs)) {}

int64_t LoginGate::Now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int LoginGate::PauseAfter(int failures) const {
    if (failures <= 0)
        return 0;
    int64_t pause = pauseMs_;
    for (int i = 1; i < failures && pause < maxPauseMs_; ++i)
        pause *= 2;
    return static_cast<int>(std::min<int64_t>(pause, maxPauseMs_));
}

void LoginGate::Enqueue(const QHostAddress& address, QObject* context, std::function<void()> run) {
    Forget();
    const QString key = address.toString();
    entries_[key].waiting.push_back({QPointer<QObject>(context), std::move(run)});
    Pump(key);
}

void LoginGate::Pump(const QString& key) {
    const auto it = entries_.find(key);
    if (it == entries_.end())
        return;
    Entry& e = it->second;
    while (!e.waiting.empty() && e.waiting.front().context.isNull())
        e.waiting.pop_front();
    if (e.running || e.waiting.empty())
        return;
    const int64_t wait = e.nextAt - Now();
    if (wait > 0) {
        QTimer::singleShot(static_cast<int>(wait), this, [this, key] { Pump(key); });
        return;
    }
    Waiting next = std::move(e.waiting.front());
    e.waiting.pop_front();
    e.running = true;
    next.run();  // may answer with Done at once
}

int LoginGate::Done(const QHostAddress& address, bool accepted) {
    const QString key = address.toString();
    Entry& e = entries_[key];
    e.running = false;
    int pause = 0;
    if (accepted) {
        e.failures = 0;
        e.nextAt = 0;
    } else {
        ++e.failures;
        pause = PauseAfter(e.failures);
        e.nextAt = Now() + pause;
    }
    // Later in the event loop: the caller finishes its verdict first.
    QTimer::singleShot(0, this, [this, key] { Pump(key); });
    return pause;
}

void LoginGate::Abandon(const QHostAddress& address) {
    const QString key = address.toString();
    const auto it = entries_.find(key);
    if (it == entries_.end())
        return;
    it->second.running = false;
    QTimer::singleShot(0, this, [this, key] { Pump(key); });
}

int LoginGate::Failures(const QHostAddress& address) const {
    const auto it = entries_.find(address.toString());
    return it == entries_.end() ? 0 : it->second.failures;
}

void LoginGate::Forget() {
    if (entries_.size() <= kForgetAbove)
        return;
    const int64_t now = Now();
    for (auto it = entries_.begin(); it != entries_.end();) {
        const Entry& e = it->second;
        const bool idle = !e.running && e.waiting.empty();
        if (idle && (e.failures == 0 || e.nextAt + kRememberFailuresMs < now)) {
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace varlo
