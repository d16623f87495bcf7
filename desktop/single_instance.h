// One program per user: the first start listens on a local socket named "Brenmoor" and the
// user id, in XDG_RUNTIME_DIR or else in a folder of the user's own in the temporary folder
// (both only when private to the user); a second start connects, hands over command 1308 (and
// the list file it was given) and ends. Both ends check that the other runs as the same user.
// A socket file left by a crashed run is removed and taken over. Main thread only.
#pragma once

#include <sys/types.h>

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace varlo {

// Whether the process at the other end of the local socket `fd` runs as `uid` (its
// SO_PEERCRED); false for anything that is not a connected local socket.
bool PeerIsUser(int fd, uid_t uid);

class SingleInstance : public QObject {
    Q_OBJECT

  public:
    enum class Result { kFirst, kHandedOver, kFailed };

    // `name` empty: the per-user default. DefaultName is empty when no private folder can be
    // had; Claim then fails.
    explicit SingleInstance(QString name = QString(), QObject* parent = nullptr);

    static QString DefaultName();
    const QString& Name() const { return name_; }

    // The user id each end requires of the other: the process's own. (A test sets another
    // to stand for a peer of a different user, which an unprivileged test cannot make.)
    void SetExpectedUser(uid_t uid) { expectedUser_ = uid; }

    // Hands `command` (and a list file to open, when given) to a running instance, or
    // becomes the running instance.
    Result Claim(int command, const QString& openFile = QString());

  signals:
    // A later start handed over this command.
    void commandReceived(int id);
    // A later start was given this list file (an absolute path).
    void openRequested(const QString& path);

  private:
    bool HandOver(int command, const QString& openFile);
    void OnConnection();

    QString name_;
    QLocalServer server_;
    int connections_ = 0;
    uid_t expectedUser_;
};

}  // namespace varlo
