// LoginGate: the order and pace of password checks, per client address. One check per
// address runs at a time, so a flood from one address queues behind itself instead of
// ahead of everybody else; after each wrong password the address waits longer for its next
// check and its rejection (the pause doubles per failure up to a ceiling). Owned by the
// server; main thread only.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>

namespace varlo {

class LoginGate : public QObject {
    Q_OBJECT

  public:
    // `pauseMs` is the pause after a first wrong password, `maxPauseMs` its ceiling.
    LoginGate(int pauseMs, int maxPauseMs, QObject* parent = nullptr);

    // Queues a check for `address`; `run` is called once the address's turn has come, unless
    // `context` is gone by then. The one who ran must answer with Done or Abandon.
    void Enqueue(const QHostAddress& address, QObject* context, std::function<void()> run);
    // The verdict of the address's running check; returns the pause before a rejection is
    // sent (0 when accepted). An accepted password clears the address's failures.
    int Done(const QHostAddress& address, bool accepted);
    // The running check of the address ended without a verdict (its connection went away).
    void Abandon(const QHostAddress& address);

    // Wrong passwords counted against `address`.
    int Failures(const QHostAddress& address) const;
    // Addresses the gate remembers (bounded: idle ones are forgotten).
    size_t Remembered() const { return entries_.size(); }

  private:
    struct Waiting {
        QPointer<QObject> context;
        std::function<void()> run;
    };
    struct Entry {
        int failures = 0;
        bool running = false;
        int64_t nextAt = 0;  // no check before this time (ms of the monotonic clock)
        std::deque<Waiting> waiting;
    };

    static int64_t Now();
    int PauseAfter(int failures) const;
    void Pump(const QString& key);
    void Forget();

    const int pauseMs_;
    const int maxPauseMs_;
    std::map<QString, Entry> entries_;  // by address text
};

// The address a client is counted under: an IPv4 client reached through IPv6 counts as IPv4.
QHostAddress ClientAddress(const QHostAddress& peer);
// The network the login limits count a client address under: an IPv4 address by itself, an
// IPv6 one by its /64 prefix (what one subscriber is usually given).
QString ClientNetwork(const QHostAddress& address);

}  // namespace varlo
