// A remote connection's transport on a plain descriptor: notifier-driven reads and writes,
// the peer's end of input kept as a state; main thread.
#include "tcp_stream.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace varlo {
namespace {

// Sent bytes are cut from the front of the queue once they are this many and half of it.
constexpr size_t kCompactAt = 64 * 1024;

void SetIntOption(int fd, int level, int name, int value) {
    if (fd >= 0)
        ::setsockopt(fd, level, name, &value, sizeof value);
}

}  // namespace

TcpStream::TcpStream(int fd, QObject* parent) : QObject(parent), fd_(fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        return;
    }
    peer_ = QHostAddress(reinterpret_cast<const sockaddr*>(&address));
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd_, F_SETFD, ::fcntl(fd_, F_GETFD) | FD_CLOEXEC);
    readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    readNotifier_->setEnabled(false);
    connect(readNotifier_, &QSocketNotifier::activated, this, &TcpStream::OnReadable);
    writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &TcpStream::OnWritable);
}

TcpStream::~TcpStream() {
    Release();
}

void TcpStream::SetNoDelay(bool on) {
    SetIntOption(fd_, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

void TcpStream::SetKeepAlive(bool on) {
    SetIntOption(fd_, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0);
}

void TcpStream::SetSendBufferSize(int bytes) {
    SetIntOption(fd_, SOL_SOCKET, SO_SNDBUF, bytes);
}

void TcpStream::SetReceiveBufferSize(int bytes) {
    SetIntOption(fd_, SOL_SOCKET, SO_RCVBUF, bytes);
}

void TcpStream::SetReading(bool on) {
    reading_ = on;
    if (readNotifier_ != nullptr)
        readNotifier_->setEnabled(fd_ >= 0 && reading_ && !inputEnded_ && !closing_);
}

int64_t TcpStream::Read(char* data, int64_t max) {
    if (fd_ < 0 || inputEnded_)
        return -1;
    const ssize_t n = ::recv(fd_, data, static_cast<size_t>(max), MSG_DONTWAIT);
    if (n > 0)
        return n;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 0;
    inputEnded_ = true;
    SetReading(reading_);
    // A peer that has gone for good (not only ended its sending) answers the keep-alive
    // probes with a reset once its side is cleaned up; probe soon after a quiet end.
    SetIntOption(fd_, IPPROTO_TCP, TCP_KEEPIDLE, 10);
    SetIntOption(fd_, IPPROTO_TCP, TCP_KEEPINTVL, 5);
    SetIntOption(fd_, IPPROTO_TCP, TCP_KEEPCNT, 3);
    // A reset ends the connection; the owner hears of it from the event loop, not from
    // inside its own read.
    if (n < 0)
        QMetaObject::invokeMethod(this, &TcpStream::Fail, Qt::QueuedConnection);
    return -1;
}

bool TcpStream::CheckPeer() {
    if (fd_ < 0)
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
        return true;
    Fail();
    return false;
}

void TcpStream::Write(const char* data, size_t size) {
    if (fd_ < 0 || closing_ || size == 0)
        return;
    out_.append(data, size);
    writeNotifier_->setEnabled(true);
}

void TcpStream::Close() {
    if (fd_ < 0 || closing_)
        return;
    closing_ = true;
    SetReading(false);
    ShutDownIfDrained();
}

void TcpStream::Abort() {
    Release();
}

void TcpStream::OnReadable() {
    emit readyRead();
}

void TcpStream::OnWritable() {
    int64_t sent = 0;
    while (fd_ >= 0 && outStart_ < out_.size()) {
        const ssize_t n = ::send(fd_, out_.data() + outStart_, out_.size() - outStart_,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            outStart_ += static_cast<size_t>(n);
            sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            Fail();
            return;
        }
    }
    if (outStart_ == out_.size()) {
        out_.clear();
        outStart_ = 0;
        writeNotifier_->setEnabled(false);
    } else if (outStart_ >= kCompactAt && outStart_ * 2 >= out_.size()) {
        out_.erase(0, outStart_);
        outStart_ = 0;
    }
    if (sent > 0)
        emit bytesWritten(sent);
    if (closing_)
        ShutDownIfDrained();
}

void TcpStream::Fail() {
    if (fd_ < 0)
        return;
    Release();
    emit disconnected();
}

void TcpStream::ShutDownIfDrained() {
    if (fd_ < 0 || BytesToWrite() > 0)
        return;
    Release();
    emit disconnected();
}

void TcpStream::Release() {
    // Notifiers are only switched off here: this may run inside one of their signals.
    if (readNotifier_ != nullptr)
        readNotifier_->setEnabled(false);
    if (writeNotifier_ != nullptr)
        writeNotifier_->setEnabled(false);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    out_.clear();
    outStart_ = 0;
}

}  // namespace varlo
