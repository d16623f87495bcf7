// Listening, accepting and ending remote connections; driven by the document and by the
// listener's signals, on the main thread.
#include "remote_server.h"

#include <sys/resource.h>

#include <QTcpServer>
#include <algorithm>
#include <map>

#include "remote_source.h"
#include "remote_texts.h"
#include "tcp_stream.h"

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

// Hands each accepted descriptor over as it is, so that no QTcpSocket (which closes at the
// peer's end of input) is ever made for it.
class Listener : public QTcpServer {
  public:
    explicit Listener(std::function<void(int)> take) : take_(std::move(take)) {}

  protected:
    void incomingConnection(qintptr fd) override { take_(static_cast<int>(fd)); }

  private:
    std::function<void(int)> take_;
};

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
    auto listener = std::make_unique<Listener>([this](int fd) { Accept(fd); });
    listener->setListenBacklogSize(kListenBacklog);
    // QHostAddress::Any takes IPv4 and IPv6 connections (IPv4 alone where IPv6 is missing).
    if (port < 0 || port > 65535 || !listener->listen(QHostAddress::Any, quint16(port))) {
        const bool inUse = listener->serverError() == QAbstractSocket::AddressInUseError;
        if (onMessage_)
            onMessage_(inUse ? remote::kMsgPortInUse : remote::kMsgPortNotOpened);
        return false;
    }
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

void CRemoteServer::Accept(int fd) {
    auto socket = std::make_unique<TcpStream>(fd);
    // Gone before we took it: nothing is left behind.
    if (!socket->IsOpen())
        return;
    if (!Admit(ClientAddress(socket->PeerAddress()))) {
        ++counters_.refused;
        return;
    }
    auto* connection =
        new CSmartSocket(socket.release(), source_, checker_, gate_, options_, counters_, this);
    ++counters_.accepted;
    connections_.push_back(connection);
    connect(connection, &CSmartSocket::finished, this, &CRemoteServer::Forget);
    connection->Start();
}

bool CRemoteServer::Admit(const QHostAddress& address) {
    if (connections_.size() >= maxConnections_)
        return false;
    // Connections that have not logged in cost a descriptor and maybe a check each: one
    // network cannot take them all, and when all are taken the busiest network makes room.
    const QString network = ClientNetwork(address);
    size_t pending = 0;
    std::map<QString, size_t> perNetwork;
    for (const CSmartSocket* c : connections_) {
        if (!c->LoggedIn()) {
            ++pending;
            ++perNetwork[ClientNetwork(c->Address())];
        }
    }
    if (perNetwork[network] >= options_.maxPendingLoginsPerAddress)
        return false;
    if (pending < options_.maxPendingLogins)
        return true;
    const auto busiest =
        std::max_element(perNetwork.begin(), perNetwork.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    // Only a network holding more than the newcomer's would then gives way.
    if (busiest == perNetwork.end() || busiest->second <= perNetwork[network] + 1)
        return false;
    for (CSmartSocket* c : connections_) {
        if (!c->LoggedIn() && c->AwaitingPassword() &&
            ClientNetwork(c->Address()) == busiest->first) {
            ++counters_.displaced;
            c->Abort();
            Forget(c);
            return true;
        }
    }
    return false;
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
