// CRemoteServer: the remote access server of the document. StartRemoteServer listens on
// `tcpipport` on all addresses; each accepted connection becomes a CSmartSocket that the
// server keeps until it ends. The document owns one; every member runs on the main thread.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "login_gate.h"
#include "password_checker.h"
#include "smart_socket.h"

class QTcpServer;

namespace varlo {

class RemoteSource;

class CRemoteServer : public QObject {
    Q_OBJECT

  public:
    // Shows a message by string id (33491, 33492, 33493; error icon). The program runs on.
    using MessageCallback = std::function<void(int messageId)>;

    // `source` must outlive the server.
    CRemoteServer(RemoteSource& source, MessageCallback onMessage, RemoteServerOptions options = {},
                  QObject* parent = nullptr);
    // Stops listening and ends every connection at once.
    ~CRemoteServer() override;

    // Listens on `tcpipport` (0 picks a free port) on all local addresses with a backlog of
    // 5, replacing a running listener. False after reporting 33491 (port in use) or 33492
    // (any other failure) through the message callback.
    bool StartRemoteServer();
    // Stops listening; connections already open go on.
    void StopRemoteServer();
    // Ends every open connection at once (shutdown).
    void EndConnections();

    bool Listening() const { return listenSocket_ != nullptr; }
    // The port listened on, 0 while stopped.
    quint16 Port() const;
    size_t ConnectionCount() const { return connections_.size(); }
    const std::vector<CSmartSocket*>& Connections() const { return connections_; }
    const RemoteCounters& Counters() const { return counters_; }
    // Password checks queued or running.
    int PendingChecks() const { return checker_.Pending(); }
    // Wrong passwords counted against a client address.
    int Failures(const QHostAddress& address) const { return gate_.Failures(address); }
    // The cap on open connections (below the descriptor limit).
    size_t MaxConnections() const { return maxConnections_; }

  signals:
    // A connection ended and was taken off the list.
    void connectionEnded();

  private:
    // Takes the accepted connection on descriptor `fd`.
    void Accept(int fd);
    // Whether a new connection from `address` may be served; may end the oldest waiting
    // login of the busiest network to make room.
    bool Admit(const QHostAddress& address);
    void Forget(CSmartSocket* connection);

    RemoteSource& source_;
    MessageCallback onMessage_;
    const RemoteServerOptions options_;
    RemoteCounters counters_;
    // Declared before the connections so that it outlives them: their pending checks hold
    // watchers on its futures.
    PasswordChecker checker_;
    LoginGate gate_;
    size_t maxConnections_;
    std::unique_ptr<QTcpServer> listenSocket_;
    std::vector<CSmartSocket*> connections_;
};

}  // namespace varlo
