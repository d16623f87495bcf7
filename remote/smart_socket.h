// CSmartSocket: one accepted remote connection. Takes the password, answers "help" and
// "quit", and sends the line of every shown record from its send timer. A client that ends
// its sending direction still gets the verdict on a password it sent; once logged in it keeps
// getting lines until it closes, before that it is closed. Created and owned by
// CRemoteServer; everything runs on the main thread.
#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <string>
#include <string_view>

#include "line_buffer.h"
#include "send_cursor.h"

namespace varlo {

class LoginGate;
class PasswordChecker;
class RemoteSource;
class TcpStream;

struct RemoteServerOptions {
    int passIntervalMs = 100;             // the send pass of a logged-in connection
    int wrongPasswordPauseMs = 1000;      // per wrong password before the answer
    size_t sendBufferLimit = 256 * 1024;  // unsent bytes a connection may hold
    // The system's send buffer of a connection (0: the system's own, which grows to
    // megabytes); part of the bound on what a client that does not read costs.
    int socketSendBuffer = 64 * 1024;
    // A connection whose full buffer has not drained for this long loses the lines that do
    // not fit; until then the pass waits for it.
    int stallMs = 2000;
    size_t sliceRecords = 512;  // records one pass considers before yielding the thread
    int closeGraceMs = 5000;    // time a closing connection gets to deliver its last text
    // The system's receive buffer of a connection: bytes held from a client not being read.
    int readBufferSize = 64 * 1024;
    // A connection that has not logged in this long after it was accepted is closed.
    int loginTimeoutMs = 30000;
    // Caps on accepted connections: all of them (lowered to stay below the descriptor
    // limit), those not logged in yet, and those not logged in from one address.
    size_t maxConnections = 256;
    size_t maxPendingLogins = 32;
    size_t maxPendingLoginsPerAddress = 4;
    // The pause after wrong passwords doubles per failure of an address up to this.
    int maxWrongPasswordPauseMs = 60000;
};

// Counters of the whole server, kept by the connections.
struct RemoteCounters {
    uint64_t accepted = 0;  // connections accepted
    uint64_t loginsAccepted = 0;
    uint64_t loginsRefused = 0;
    uint64_t linesSent = 0;      // record lines handed to a connection
    uint64_t linesDropped = 0;   // record lines lost at a full buffer
    uint64_t textsDropped = 0;   // other texts lost at a full buffer
    uint64_t linesCut = 0;       // record lines cut to the longest line a client takes
    uint64_t refused = 0;        // connections turned away at a cap
    uint64_t displaced = 0;      // waiting logins ended to make room for a newcomer
    uint64_t loginTimeouts = 0;  // connections closed for not logging in in time
};

class CSmartSocket : public QObject {
    Q_OBJECT

  public:
    // Takes over `socket` (reparented to this object).
    CSmartSocket(TcpStream* socket, RemoteSource& source, PasswordChecker& checker, LoginGate& gate,
                 const RemoteServerOptions& options, RemoteCounters& counters,
                 QObject* parent = nullptr);
    ~CSmartSocket() override;

    // Sends the banner and starts listening to the client.
    void Start();

    // One received line (without its end): the password while not logged in, then the
    // commands.
    void ProcessLine(std::string line);

    // The send pass: the lines of shown records from the send position on, in slices.
    void SendPending();

    // Queues `text` unless the connection's unsent output would exceed its bound; false
    // when the text was dropped or the connection is closing.
    bool SendText(std::string_view text);

    // Ends the connection from this side after its queued text has gone out (or after
    // closeGraceMs); `finished` follows.
    void Close();
    // Ends it at once, without `finished` (server shutdown).
    void Abort();

    bool LoggedIn() const { return loggedIn_; }
    // Connected, not logged in, and no password check of its own under way.
    bool AwaitingPassword() const { return phase_ == Phase::kPassword; }
    // The client's address as the login limits count it.
    const QHostAddress& Address() const { return address_; }
    uint64_t SendPosition() const { return cursor_.Position(); }
    int FailedLogins() const { return failedLogins_; }
    int64_t BytesQueued() const;
    // Record lines this connection lost at a full buffer.
    uint64_t LinesDropped() const { return linesDropped_; }

  signals:
    // The connection is over (closed by either side or failed); the server frees the object.
    void finished(CSmartSocket* connection);

  private:
    enum class Phase { kPassword, kChecking, kLoggedIn, kRejecting, kClosing, kEnded };

    void ReadInput();
    void OnInputEnded();
    void RunCheck(std::string line);
    void OnVerdict(bool accepted, std::string line, bool resumeReading);
    void Command(const std::string& line);
    void SendRejection();
    void SchedulePass();
    bool OfferRecord(const CMsg& record);
    void OnBytesWritten();
    void End();

    TcpStream* socket_;
    RemoteSource& source_;
    PasswordChecker& checker_;
    QPointer<LoginGate> gate_;  // the server's; gone first when the server is destroyed
    const RemoteServerOptions& options_;
    QHostAddress address_;
    bool holdsGate_ = false;  // this connection's check is the address's running one
    bool reading_ = false;    // inside ReadInput
    RemoteCounters& counters_;

    Phase phase_ = Phase::kPassword;
    bool loggedIn_ = false;
    int failedLogins_ = 0;
    LineBuffer lineBuffer_;
    std::string input_;  // bytes read but not yet taken into lines
    size_t inputUsed_ = 0;
    SendCursor cursor_;
    uint64_t linesDropped_ = 0;
    bool waitingForDrain_ = false;
    QElapsedTimer blockedSince_;  // valid while a record waits for buffer room

    QTimer passTimer_;   // every passIntervalMs while logged in
    QTimer sliceTimer_;  // zero-time continuation of a long pass
    QTimer pauseTimer_;  // the pause after a wrong password
    QTimer closeTimer_;  // bound on a graceful close
    QTimer loginTimer_;  // bound on the time to log in
};

}  // namespace varlo
