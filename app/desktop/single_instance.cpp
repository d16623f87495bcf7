// Single instance over a local socket.
#include "single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QLocalSocket>

namespace varlo {

// An empty name falls back to DefaultName. UserAccessOption limits the socket to the current user.
// The connection is made before any listen, so no incoming client is missed.
SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(name.isEmpty() ? DefaultName() : std::move(name)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
}

// Uses XDG_RUNTIME_DIR only when it names an existing directory, and the temp directory otherwise.
// The numeric user id at the end gives each user a separate name.
QString SingleInstance::DefaultName() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::tempPath();
    return dir + QStringLiteral("/Brenmoor") + QString::number(getuid());
}

// Sends the command as one decimal line, for example "32821\n". Returns true once a connection was
// made, even if the write or disconnect waits time out. Returns false when no server answered
// within 2 s.
bool SingleInstance::HandOver(int command) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(2000))
        return false;
    socket.write(QByteArray::number(command) + '\n');
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return true;
}

// A running instance is tried first. A listen that fails with the address in use triggers a second
// hand-over, because another instance may have started in between. Only then is the leftover
// socket removed and the listen retried.
SingleInstance::Result SingleInstance::Claim(int command) {
    if (HandOver(command))
        return Result::kHandedOver;
    if (server_.listen(name_))
        return Result::kFirst;
    // Nobody answered, so a socket file still there is stale: remove it and listen again.
    if (server_.serverError() == QAbstractSocket::AddressInUseError) {
        if (HandOver(command))
            return Result::kHandedOver;
        QLocalServer::removeServer(name_);
        if (server_.listen(name_))
            return Result::kFirst;
    }
    return Result::kFailed;
}

void SingleInstance::OnConnection() {
    // Accepts every pending connection in one call, because one signal can stand for several
    // clients.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        auto drain = [this, socket] {
            while (socket->canReadLine()) {
                bool ok = false;
                const int id = socket->readLine().trimmed().toInt(&ok);
                if (ok)
                    emit commandReceived(id);
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, drain);
        // Drains once more on disconnect, so lines that came with the close are still read. A line
        // that is not a number, such as "abc", emits nothing.
        connect(socket, &QLocalSocket::disconnected, this, [socket, drain] {
            drain();
            socket->deleteLater();
        });
    }
}

}  // namespace varlo
