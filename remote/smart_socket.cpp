// A remote connection: login, commands and the paced send of record lines; driven by its
// socket's signals and its timers, on the main thread.
#include "smart_socket.h"

#include <algorithm>
#include <cstring>

#include "login_gate.h"
#include "password_checker.h"
#include "password_hash.h"
#include "record_format.h"
#include "remote_source.h"
#include "remote_texts.h"
#include "tcp_stream.h"

namespace varlo {
namespace {

constexpr int64_t kReadChunk = 4096;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

CSmartSocket::CSmartSocket(TcpStream* socket, RemoteSource& source, PasswordChecker& checker,
                           LoginGate& gate, const RemoteServerOptions& options,
                           RemoteCounters& counters, QObject* parent)
    : QObject(parent),
      socket_(socket),
      source_(source),
      checker_(checker),
      gate_(&gate),
      options_(options),
      address_(ClientAddress(socket->PeerAddress())),
      counters_(counters) {
    socket_->setParent(this);
    if (options_.readBufferSize > 0)
        socket_->SetReceiveBufferSize(options_.readBufferSize);
    socket_->SetNoDelay(true);
    // A client that only listens is noticed gone by a failed send or, when nothing is sent,
    // by the keep-alive probes.
    socket_->SetKeepAlive(true);
    if (options_.socketSendBuffer > 0)
        socket_->SetSendBufferSize(options_.socketSendBuffer);

    passTimer_.setInterval(options_.passIntervalMs);
    connect(&passTimer_, &QTimer::timeout, this, &CSmartSocket::SendPending);
    sliceTimer_.setSingleShot(true);
    sliceTimer_.setInterval(0);
    connect(&sliceTimer_, &QTimer::timeout, this, &CSmartSocket::SendPending);
    pauseTimer_.setSingleShot(true);
    // A coarse timer may fire a little early; the pause is a promise to the client.
    pauseTimer_.setTimerType(Qt::PreciseTimer);
    connect(&pauseTimer_, &QTimer::timeout, this, &CSmartSocket::SendRejection);
    closeTimer_.setSingleShot(true);
    closeTimer_.setInterval(options_.closeGraceMs);
    connect(&closeTimer_, &QTimer::timeout, this, [this] {
        socket_->Abort();
        End();
    });
    loginTimer_.setSingleShot(true);
    loginTimer_.setInterval(options_.loginTimeoutMs);
    connect(&loginTimer_, &QTimer::timeout, this, [this] {
        if (loggedIn_)
            return;
        ++counters_.loginTimeouts;
        Close();
    });
}

CSmartSocket::~CSmartSocket() {
    // A check that will never answer must not hold up the address's next one.
    if (holdsGate_ && gate_)
        gate_->Abandon(address_);
}

void CSmartSocket::Start() {
    connect(socket_, &TcpStream::readyRead, this, &CSmartSocket::ReadInput);
    connect(socket_, &TcpStream::bytesWritten, this, &CSmartSocket::OnBytesWritten);
    connect(socket_, &TcpStream::disconnected, this, &CSmartSocket::End);
    std::string banner(remote::kBanner);
    banner += remote::kBannerEnd;
    banner += remote::kPrompt;
    SendText(banner);
    loginTimer_.start();
    // Bytes may have arrived with the connection itself.
    ReadInput();
}

int64_t CSmartSocket::BytesQueued() const {
    return socket_->BytesToWrite();
}

bool CSmartSocket::SendText(std::string_view text) {
    if (phase_ == Phase::kEnded || phase_ == Phase::kClosing || !socket_->IsOpen())
        return false;
    if (static_cast<uint64_t>(socket_->BytesToWrite()) + text.size() > options_.sendBufferLimit) {
        ++counters_.textsDropped;
        return false;
    }
    socket_->Write(text.data(), text.size());
    return true;
}

void CSmartSocket::ReadInput() {
    // Input is taken only while a line can be acted on at once; during a password check or
    // the pause after a wrong one it waits in the socket (bounded by readBufferSize).
    if (reading_)
        return;
    reading_ = true;
    std::string line;
    while (phase_ == Phase::kPassword || phase_ == Phase::kLoggedIn) {
        if (inputUsed_ == input_.size()) {
            input_.resize(kReadChunk);
            const int64_t n = socket_->Read(input_.data(), kReadChunk);
            input_.resize(n > 0 ? static_cast<size_t>(n) : 0);
            inputUsed_ = 0;
            if (n < 0)
                OnInputEnded();
            if (n <= 0)
                break;
        }
        if (lineBuffer_.Push(input_[inputUsed_++], line))
            ProcessLine(std::move(line));
    }
    socket_->SetReading(phase_ == Phase::kPassword || phase_ == Phase::kLoggedIn);
    reading_ = false;
}

void CSmartSocket::OnInputEnded() {
    // A logged-in client that only listens keeps its lines; one that stopped before its
    // password was complete can never log in. A partial last line is not a line.
    if (phase_ == Phase::kPassword)
        Close();
}

void CSmartSocket::ProcessLine(std::string line) {
    // The line is a C string: anything after a zero byte does not count.
    if (const size_t nul = line.find('\0'); nul != std::string::npos)
        line.resize(nul);
    if (loggedIn_) {
        Command(line);
        return;
    }
    if (phase_ != Phase::kPassword || !gate_)
        return;
    // The check waits for its address's turn: one at a time, after the pause a wrong
    // password earned.
    phase_ = Phase::kChecking;
    gate_->Enqueue(address_, this, [this, line = std::move(line)]() mutable {
        holdsGate_ = true;
        RunCheck(std::move(line));
    });
}

void CSmartSocket::RunCheck(std::string line) {
    std::string stored = source_.StoredPassword();
    if (IsCheapToVerify(stored)) {
        const bool accepted = VerifyPassword(stored, line);
        // Inside ReadInput the reading loop goes on by itself.
        OnVerdict(accepted, std::move(line), !reading_);
        return;
    }
    // The line goes to the checker and comes back only as a verdict; a copy stays here for
    // the command check that follows an accepted password.
    std::string attempt = line;
    checker_.Check(std::move(stored), std::move(attempt), this,
                   [this, line = std::move(line)](bool accepted) mutable {
                       OnVerdict(accepted, std::move(line), true);
                   });
}

void CSmartSocket::OnVerdict(bool accepted, std::string line, bool resumeReading) {
    int pause = options_.wrongPasswordPauseMs;
    if (holdsGate_) {
        holdsGate_ = false;
        if (gate_)
            pause = gate_->Done(address_, accepted);
    }
    if (phase_ != Phase::kPassword && phase_ != Phase::kChecking) {
        WipeSecret(line);
        return;
    }
    if (!accepted) {
        WipeSecret(line);
        ++failedLogins_;
        ++counters_.loginsRefused;
        phase_ = Phase::kRejecting;
        pauseTimer_.start(pause);
        return;
    }
    loginTimer_.stop();
    ++counters_.loginsAccepted;
    SendText(remote::kAccepted);
    loggedIn_ = true;
    phase_ = Phase::kLoggedIn;
    passTimer_.start();
    SchedulePass();
    // The accepted line is also taken as a command, so a password "quit" ends at once.
    Command(line);
    WipeSecret(line);
    if (resumeReading)
        ReadInput();
}

void CSmartSocket::Command(const std::string& line) {
    if (EqualsIgnoringCase(line, remote::kHelpCommand)) {
        SendText(remote::kHelp);
    } else if (EqualsIgnoringCase(line, remote::kQuitCommand)) {
        Close();
    }
}

void CSmartSocket::SendRejection() {
    SendText(remote::kNotAccepted);
    SendText(remote::kDisconnecting);
    Close();
}

void CSmartSocket::Close() {
    if (phase_ == Phase::kClosing || phase_ == Phase::kEnded)
        return;
    phase_ = Phase::kClosing;
    passTimer_.stop();
    sliceTimer_.stop();
    pauseTimer_.stop();
    loginTimer_.stop();
    closeTimer_.start();
    // Sends what is queued, then closes; emits disconnected (and so ends us) possibly at once.
    socket_->Close();
}

void CSmartSocket::Abort() {
    phase_ = Phase::kEnded;
    passTimer_.stop();
    sliceTimer_.stop();
    pauseTimer_.stop();
    closeTimer_.stop();
    loginTimer_.stop();
    socket_->disconnect(this);
    socket_->Abort();
}

void CSmartSocket::End() {
    if (phase_ == Phase::kEnded)
        return;
    phase_ = Phase::kEnded;
    passTimer_.stop();
    sliceTimer_.stop();
    pauseTimer_.stop();
    closeTimer_.stop();
    loginTimer_.stop();
    emit finished(this);
}

void CSmartSocket::SchedulePass() {
    if (!sliceTimer_.isActive())
        sliceTimer_.start();
}

void CSmartSocket::OnBytesWritten() {
    blockedSince_.invalidate();
    if (waitingForDrain_ &&
        static_cast<uint64_t>(socket_->BytesToWrite()) <= options_.sendBufferLimit / 2) {
        waitingForDrain_ = false;
        SchedulePass();
    }
}

bool CSmartSocket::OfferRecord(const CMsg& record) {
    std::string line = FormatRecordLine(record, source_.AliasText(record.address));
    // No client line is longer than the receive limit; a longer one keeps its line end.
    if (line.size() > LineBuffer::kMaxLength) {
        line.resize(LineBuffer::kMaxLength - 2);
        line += "\r\n";
        ++counters_.linesCut;
    }
    if (static_cast<uint64_t>(socket_->BytesToWrite()) + line.size() <= options_.sendBufferLimit) {
        socket_->Write(line.data(), line.size());
        ++counters_.linesSent;
        blockedSince_.invalidate();
        return true;
    }
    if (!blockedSince_.isValid())
        blockedSince_.start();
    if (blockedSince_.elapsed() >= options_.stallMs) {
        // The client has stopped taking data: its lines are lost, as at a full send buffer.
        ++linesDropped_;
        ++counters_.linesDropped;
        return true;
    }
    return false;
}

void CSmartSocket::SendPending() {
    if (!loggedIn_ || phase_ != Phase::kLoggedIn)
        return;
    // A client that only listens is not read any more: a reset shows only here.
    if (socket_->InputEnded() && !socket_->CheckPeer())
        return;
    const SendCursor::PassEnd end =
        cursor_.Pass(source_.Messages(), source_.DispatchedEnd(), options_.sliceRecords,
                     [this](const CMsg& record) { return OfferRecord(record); });
    switch (end) {
        case SendCursor::PassEnd::kCaughtUp:
            break;
        case SendCursor::PassEnd::kSliceFull:
            SchedulePass();
            break;
        case SendCursor::PassEnd::kBlocked:
            waitingForDrain_ = true;
            break;
    }
}

}  // namespace varlo
