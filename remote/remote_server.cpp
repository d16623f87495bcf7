// Listening, accepting and ending remote connections; driven by the document and by the
// listener's signals, on the main thread.
#include "remote_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

#include "remote_source.h"
#include "remote_texts.h"

namespace varlo {
namespace {

constexpr int kListenBacklog = 5;

}  // namespace

CRemoteServer::CRemoteServer(RemoteSource& source, MessageCallback onMessage,
                             RemoteServerOptions options, QObject* parent)
    : QObject(parent), source_(source), onMessage_(std::move(onMessage)), options_(options) {}

CRemoteServer::~CRemoteServer() {
    StopRemoteServer();
    EndConnections();
}

quint16 CRemoteServer::Port() const {
    return listenSocket_ ? listenSocket_->serverPort() : 0;
}

bool CRemoteServer::StartRemoteServer() {
    StopRemoteServer();
    const int port = source_.TcpPort();
    auto listener = std::make_unique<QTcpServer>();
    listener->setListenBacklogSize(kListenBacklog);
    // QHostAddress::Any takes IPv4 and IPv6 connections (IPv4 alone where IPv6 is missing).
    if (port < 0 || port > 65535 || !listener->listen(QHostAddress::Any, quint16(port))) {
        const bool inUse = listener->serverError() == QAbstractSocket::AddressInUseError;
        if (onMessage_)
            onMessage_(inUse ? remote::kMsgPortInUse : remote::kMsgPortNotOpened);
        return false;
    }
    connect(listener.get(), &QTcpServer::newConnection, this, &CRemoteServer::Accept);
    listenSocket_ = std::move(listener);
    return true;
}

void CRemoteServer::StopRemoteServer() {
    if (!listenSocket_)
        return;
    listenSocket_->close();
    listenSocket_.reset();
}

void CRemoteServer::EndConnections() {
    const std::vector<CSmartSocket*> open = std::move(connections_);
    connections_.clear();
    for (CSmartSocket* c : open) {
        c->Abort();
        delete c;
    }
}

void CRemoteServer::Accept() {
    while (listenSocket_ && listenSocket_->hasPendingConnections()) {
        QTcpSocket* socket = listenSocket_->nextPendingConnection();
        if (socket == nullptr)
            break;
        if (socket->state() != QAbstractSocket::ConnectedState) {
            // Gone before we took it: nothing is left behind.
            socket->deleteLater();
            continue;
        }
        auto* connection = new CSmartSocket(socket, source_, checker_, options_, counters_, this);
        ++counters_.accepted;
        connections_.push_back(connection);
        connect(connection, &CSmartSocket::finished, this, &CRemoteServer::Forget);
        connection->Start();
    }
}

void CRemoteServer::Forget(CSmartSocket* connection) {
    const auto it = std::find(connections_.begin(), connections_.end(), connection);
    if (it == connections_.end())
        return;
    connections_.erase(it);
    connection->deleteLater();
    emit connectionEnded();
}

}  // namespace varlo
