// Single instance over a local socket.
#include "single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

namespace varlo {

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(name.isEmpty() ? DefaultName() : std::move(name)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
}

QString SingleInstance::DefaultName() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::tempPath();
    return dir + QStringLiteral("/Brenmoor") + QString::number(getuid());
}

bool SingleInstance::HandOver(int command, const QString& openFile) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(2000))
        return false;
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
        auto drain = [this, socket] {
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
