// Listening, accepting and ending remote connections; driven by the document and by the
// listener's signals, on the main thread.
#include "remote_server.h"

#include <sys/resource.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

#include "remote_source.h"
#include "remote_texts.h"

namespace varlo {
namespace {

constexpr int kListenBacklog = 5;
// Descriptors kept free for everything else the program opens.
constexpr rlim_t kSpareDescriptors = 64;

size_t ConnectionCap(size_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    const rlim_t room = limit.rlim_cur > 2 * kSpareDescriptors ? limit.rlim_cur - kSpareDescriptors
                                                               : limit.rlim_cur / 2;
    return std::max<size_t>(1, std::min<size_t>(wanted, room));
}

}  // namespace

CRemoteServer::CRemoteServer(RemoteSource& source, MessageCallback onMessage,
                             RemoteServerOptions options, QObject* parent)
    : QObject(parent),
      source_(source),
      onMessage_(std::move(onMessage)),
      options_(options),
      gate_(options.wrongPasswordPauseMs, options.maxWrongPasswordPauseMs),
      maxConnections_(ConnectionCap(options.maxConnections)) {}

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
        if (!Admit(*socket)) {
            ++counters_.refused;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection =
            new CSmartSocket(socket, source_, checker_, gate_, options_, counters_, this);
        ++counters_.accepted;
        connections_.push_back(connection);
        connect(connection, &CSmartSocket::finished, this, &CRemoteServer::Forget);
        connection->Start();
    }
}

bool CRemoteServer::Admit(const QTcpSocket& socket) const {
    if (connections_.size() >= maxConnections_)
        return false;
    // Connections that have not logged in cost a descriptor and maybe a check each: one
    // address cannot take them all.
    const QHostAddress address = ClientAddress(socket.peerAddress());
    size_t pending = 0;
    size_t pendingHere = 0;
    for (const CSmartSocket* c : connections_) {
        if (!c->LoggedIn()) {
            ++pending;
            pendingHere += c->Address() == address ? 1 : 0;
        }
    }
    return pending < options_.maxPendingLogins && pendingHere < options_.maxPendingLoginsPerAddress;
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
