// Single instance over a local socket.
#include "single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

namespace varlo {
namespace {

// A request is a few short lines; a peer that sends more without a line end is cut off.
constexpr qint64 kMaxPendingBytes = 64 * 1024;
constexpr int kMaxConnections = 8;

// A folder nobody else can reach: a real folder (not a link), the user's own, with no
// access for group or others.
bool PrivateFolder(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

}  // namespace

bool PeerIsUser(int fd, uid_t uid) {
    struct ucred cred {};
    socklen_t length = sizeof cred;
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 &&
           length == sizeof cred && cred.uid == uid;
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent),
      name_(name.isEmpty() ? DefaultName() : std::move(name)),
      expectedUser_(::getuid()) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
}

QString SingleInstance::DefaultName() {
    QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !PrivateFolder(dir)) {
        // No runtime folder (su, sudo, cron, some ssh logins): a folder of the user's own in
        // the temporary folder, where nobody else can plant or reach the socket. One that
        // another user made, or that others may enter, is not used.
        dir = QFile::encodeName(QDir::tempPath()) + "/varlo-" + QByteArray::number(::getuid());
        ::mkdir(dir.constData(), 0700);
        if (!PrivateFolder(dir))
            return QString();
    }
    return QFile::decodeName(dir) + QStringLiteral("/Brenmoor") + QString::number(::getuid());
}

bool SingleInstance::HandOver(int command, const QString& openFile) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(2000))
        return false;
    // Requests (and file names) go only to a program of the same user.
    if (!PeerIsUser(static_cast<int>(socket.socketDescriptor()), expectedUser_)) {
        socket.abort();
        return false;
    }
    // One request per line: the command number, then "open " and a path.
    QByteArray request = QByteArray::number(command) + '\n';
    if (!openFile.isEmpty())
        request += "open " + QFileInfo(openFile).absoluteFilePath().toUtf8() + '\n';
    socket.write(request);
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return true;
}

SingleInstance::Result SingleInstance::Claim(int command, const QString& openFile) {
    if (name_.isEmpty())
        return Result::kFailed;
    if (HandOver(command, openFile))
        return Result::kHandedOver;
    if (server_.listen(name_))
        return Result::kFirst;
    // Nobody answered, so a socket file still there is stale: remove it and listen again.
    if (server_.serverError() == QAbstractSocket::AddressInUseError) {
        if (HandOver(command, openFile))
            return Result::kHandedOver;
        QLocalServer::removeServer(name_);
        if (server_.listen(name_))
            return Result::kFirst;
    }
    return Result::kFailed;
}

void SingleInstance::OnConnection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        if (connections_ >= kMaxConnections ||
            !PeerIsUser(static_cast<int>(socket->socketDescriptor()), expectedUser_)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++connections_;
        connect(socket, &QObject::destroyed, this, [this] { --connections_; });
        auto drain = [this, socket] {
            if (!socket->canReadLine() && socket->bytesAvailable() > kMaxPendingBytes) {
                socket->abort();
                return;
            }
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(4096).trimmed();
                if (line.startsWith("open ")) {
                    emit openRequested(QString::fromUtf8(line.mid(5)));
                    continue;
                }
                bool ok = false;
                const int id = line.toInt(&ok);
                if (ok)
                    emit commandReceived(id);
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, drain);
        connect(socket, &QLocalSocket::disconnected, this, [socket, drain] {
            drain();
            socket->deleteLater();
        });
    }
}

}  // namespace varlo
