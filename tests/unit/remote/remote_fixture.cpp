// Fake source, TCP clients and the server fixture of the remote tests; main thread, with the
// event loop run while waiting.
#include "remote_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTimer>
#include <cerrno>

#include "password_hash.h"
#include "record_format.h"

namespace varlo::test {

// Adds the record, then sets its flag and moves dispatched to the end. Every record so far,
// including any left undecided earlier, then counts as judged.
uint64_t FakeSource::Add(const std::string& text, bool shown, uint32_t address) {
    const uint64_t position = AddUndecided(text, address);
    list.AtPosition(position)->shown = shown ? 1 : 0;
    dispatched = list.EndPosition();
    return position;
}

uint64_t FakeSource::AddUndecided(const std::string& text, uint32_t address) {
    CMsg msg;
    // A time of 1700000000 plus the position is nonzero and different for each record, so
    // AddMessage keeps it instead of stamping from the clock.
    msg.time = 1700000000 + static_cast<int64_t>(list.EndPosition());
    msg.kind = kSourceCh1 << 4;
    msg.rateIndex = 1;
    msg.address = address;
    msg.function = 3;
    msg.msgType = kTypeAlpha;
    msg.text = text;
    list.AddMessage(msg);
    // The end counts every record added, so the new record sits one before it.
    return list.EndPosition() - 1;
}

// Formats the record with its alias from the aliases map, as the server must send it. The position
// has to still resolve in the list.
std::string FakeSource::LineOf(uint64_t position) {
    const CMsg* msg = list.AtPosition(position);
    return FormatRecordLine(*msg, AliasText(msg->address));
}

// Checks done before looking at the clock, so a condition that already holds returns true even
// with ms 0. Between checks, a nested event loop runs for about 2 ms, so socket signals and server
// timers on this thread can fire. Returns false once more than ms have passed.
bool WaitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void Spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Counts non-overlapping matches, since the search resumes after each one: "aaaa" holds "aa"
// twice.
size_t Occurrences(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size())) {
        ++n;
    }
    return n;
}

// Everything a client receives before its first line: the banner, its end and the prompt.
std::string Banner() {
    return std::string(remote::kBanner) + std::string(remote::kBannerEnd) +
           std::string(remote::kPrompt);
}

Client::Client(quint16 port, const QHostAddress& from) {
    // Binding before connecting sets the source address, which the server uses for its per-address
    // limits.
    if (!from.isNull())
        socket_.bind(from);
    // Every readyRead appends all available bytes, so received grows through every wait that runs
    // the event loop.
    QObject::connect(&socket_, &QTcpSocket::readyRead,
                     [this] { received += socket_.readAll().toStdString(); });
    socket_.connectToHost(QHostAddress::LocalHost, port);
    // The constructor returns once the socket has either connected or failed.
    WaitUntil([this] {
        return socket_.state() != QAbstractSocket::HostLookupState &&
               socket_.state() != QAbstractSocket::ConnectingState;
    });
}

void Client::Send(const std::string& text) {
    socket_.write(text.data(), static_cast<qint64>(text.size()));
    socket_.flush();
}

bool Client::WaitFor(const std::string& text, int count, int ms) {
    // Counts occurrences, so a count of 2 waits for the second appearance of the text.
    return WaitUntil([&] { return Occurrences(received, text) >= size_t(count); }, ms);
}

bool Client::WaitClosed(int ms) {
    return WaitUntil([&] { return Closed(); }, ms);
}

// Returns false if the prompt or the acceptance text does not arrive in time.
bool Client::LogIn(const std::string& password) {
    if (!WaitFor(std::string(remote::kPrompt)))
        return false;
    Send(password + "\r");
    return WaitFor(std::string(remote::kAccepted));
}

RawClient::RawClient(quint16 port, int receiveBuffer, const char* from) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (from != nullptr) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

RawClient::~RawClient() {
    if (fd_ >= 0)
        ::close(fd_);
}

void RawClient::Send(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE in the test process.
        const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // When the send buffer is full, the event loop runs for 1 ms so the server can read,
            // then the send is retried. Any other error, or zero bytes sent, stops sending
            // silently.
            Spin(1);
        } else {
            return;
        }
    }
}

// Reads until recv stops returning data. Returns true only when it would block, meaning still open
// with nothing more to read. Returns false on 0 (the peer closed) or on another error.
bool RawClient::ReadAvailable() {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n > 0) {
            received.append(buf, size_t(n));
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

bool RawClient::WaitFor(const std::string& text, int ms) {
    return WaitUntil(
        [&] {
            // A raw socket has no readyRead signal, so each check reads by hand.
            ReadAvailable();
            return received.find(text) != std::string::npos;
        },
        ms);
}

void RawClient::Reset() {
    // Linger on with a zero timeout makes close send a reset instead of the normal close.
    linger off{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    ::close(fd_);
    fd_ = -1;
}

void RawClient::Close() {
    ::close(fd_);
    fd_ = -1;
}

void RawClient::ShutdownWrite() {
    ::shutdown(fd_, SHUT_WR);
}

// Reading to find the close also appends any pending bytes to received.
bool RawClient::ClosedByServer() {
    return !ReadAvailable();
}

void RemoteServerTest::StartServer(const std::string& stored, RemoteServerOptions options) {
    source.password = stored;
    // Port 0 makes the server pick an ephemeral port, which Port() then reports.
    source.port = 0;
    server = std::make_unique<CRemoteServer>(
        source, [this](int id) { messages.push_back(id); }, options);
    ASSERT_TRUE(server->StartRemoteServer());
    ASSERT_NE(server->Port(), 0);
}

RemoteServerOptions RemoteServerTest::FastOptions() {
    RemoteServerOptions options;
    // A 50 ms wrong-password pause keeps tests that fail a login short.
    options.wrongPasswordPauseMs = 50;
    return options;
}

const std::string& RemoteServerTest::SecretHash() {
    // Hashing runs once per process, because it is slow. If it fails, the value is empty, and an
    // empty stored value accepts only the empty password.
    static const std::string hash = HashPassword("secret").value_or("");
    return hash;
}

CSmartSocket* RemoteServerTest::Connection(size_t n) const {
    // Returns nullptr when fewer than n+1 connections are open.
    return n < server->Connections().size() ? server->Connections()[n] : nullptr;
}

}  // namespace varlo::test
