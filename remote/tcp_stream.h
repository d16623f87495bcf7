// TcpStream: one accepted TCP connection on a plain non-blocking descriptor, watched by the
// main thread's socket notifiers. Unlike QTcpSocket it keeps a connection whose peer has
// ended only its sending direction: the end of input is a state the owner reads, and the
// connection ends on a failed send, a reset, or Close/Abort. Created by CRemoteServer,
// owned by one CSmartSocket.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <cstdint>
#include <string>

class QSocketNotifier;

namespace varlo {

class TcpStream : public QObject {
    Q_OBJECT

  public:
    // Takes over the connected descriptor `fd` (closed by the destructor at the latest).
    explicit TcpStream(int fd, QObject* parent = nullptr);
    ~TcpStream() override;

    // False once the connection has ended (or the descriptor was not a connected socket).
    bool IsOpen() const { return fd_ >= 0; }
    const QHostAddress& PeerAddress() const { return peer_; }

    void SetNoDelay(bool on);
    void SetKeepAlive(bool on);
    void SetSendBufferSize(int bytes);
    void SetReceiveBufferSize(int bytes);

    // Whether readyRead is wanted. While off, unread input waits in the system's buffer
    // (bounded by the receive buffer size) and the client is slowed by TCP itself.
    void SetReading(bool on);
    // Up to `max` received bytes into `data`: the count, 0 when none is there now, -1 when
    // the peer has ended its sending direction (or the connection is gone).
    int64_t Read(char* data, int64_t max);
    bool InputEnded() const { return inputEnded_; }
    // After the end of input nothing is read, so a reset by the peer shows only as the
    // socket's pending error: this looks for it and ends the connection (`disconnected`)
    // when there is one. True while the connection is open.
    bool CheckPeer();

    // Queues `size` bytes; they go out from the event loop.
    void Write(const char* data, size_t size);
    // Bytes queued here and not yet handed to the system.
    int64_t BytesToWrite() const { return static_cast<int64_t>(out_.size() - outStart_); }

    // Sends what is queued and then closes; `disconnected` follows, possibly at once.
    void Close();
    // Closes at once, without `disconnected`.
    void Abort();

  signals:
    // Input arrived or the peer ended its sending direction.
    void readyRead();
    // Queued bytes were handed to the system.
    void bytesWritten(int64_t bytes);
    // The connection has ended: a reset, a failed send, or the end of Close.
    void disconnected();

  private:
    void OnReadable();
    void OnWritable();
    void Fail();
    void ShutDownIfDrained();
    void Release();

    int fd_ = -1;
    QHostAddress peer_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    bool reading_ = false;
    bool inputEnded_ = false;
    bool closing_ = false;  // Close was called: nothing more is read or queued
    std::string out_;
    size_t outStart_ = 0;  // bytes of out_ already sent
};

}  // namespace varlo
