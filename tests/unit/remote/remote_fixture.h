// Test support for the remote server: a fake RemoteSource over a real CMessageList, TCP
// clients (a QTcpSocket one and a raw one for clients that misbehave) and a fixture that
// runs a server on an ephemeral port. Main thread only.
#pragma once

#include <gtest/gtest.h>

#include <QTcpSocket>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "message_list.h"
#include "remote_server.h"
#include "remote_source.h"
#include "remote_texts.h"

namespace varlo::test {

class FakeSource : public RemoteSource {
  public:
    const CMessageList& Messages() const override { return list; }
    uint64_t DispatchedEnd() const override { return dispatched; }
    std::string AliasText(uint32_t address) override {
        const auto it = aliases.find(address);
        return it == aliases.end() ? std::string() : it->second;
    }
    std::string StoredPassword() const override { return password; }
    int TcpPort() const override { return port; }

    // Adds a record and decides its `shown` flag as the dispatch would; returns its position.
    uint64_t Add(const std::string& text, bool shown, uint32_t address = 1234567);
    // Adds a record the dispatch has not judged yet.
    uint64_t AddUndecided(const std::string& text, uint32_t address = 1234567);
    // The line a client must get for the record at `position`.
    std::string LineOf(uint64_t position);

    CMessageList list;
    uint64_t dispatched = 0;
    std::map<uint32_t, std::string> aliases;
    std::string password;
    int port = 0;
};

// Runs the event loop until `done` holds or `ms` pass; returns `done()`.
bool WaitUntil(const std::function<bool()>& done, int ms = 10000);
// Runs the event loop for about `ms`.
void Spin(int ms);

// A well-behaved client on QTcpSocket; collects everything it receives.
class Client {
  public:
    // `from` picks the client's own address (any of 127.0.0.0/8 on Linux).
    explicit Client(quint16 port, const QHostAddress& from = QHostAddress());
    void Send(const std::string& text);
    // Waits until the received bytes contain `text` `count` times.
    bool WaitFor(const std::string& text, int count = 1, int ms = 10000);
    bool WaitClosed(int ms = 10000);
    bool Closed() const { return socket_.state() == QAbstractSocket::UnconnectedState; }
    // Sends `password` with a CR and waits for the acceptance.
    bool LogIn(const std::string& password);
    void Abort() { socket_.abort(); }
    std::string received;

  private:
    QTcpSocket socket_;
};

// A client on a plain socket, read only when asked (non-blocking), with a small receive
// buffer so that the server's side fills quickly.
class RawClient {
  public:
    explicit RawClient(quint16 port, int receiveBuffer = 4096, const char* from = nullptr);
    ~RawClient();
    void Send(const std::string& text);
    // Reads what has arrived without waiting; false when the peer has closed.
    bool ReadAvailable();
    bool WaitFor(const std::string& text, int ms = 10000);
    // Closes with a reset instead of the normal close.
    void Reset();
    // The normal close.
    void Close();
    // Ends the sending direction only (the client still reads).
    void ShutdownWrite();
    // Whether the server has closed the connection (reads what is there).
    bool ClosedByServer();
    std::string received;

  private:
    int fd_ = -1;
};

size_t Occurrences(const std::string& haystack, const std::string& needle);
std::string Banner();

class RemoteServerTest : public ::testing::Test {
  protected:
    // Starts a server on an ephemeral port with `stored` as the password setting.
    void StartServer(const std::string& stored, RemoteServerOptions options = FastOptions());
    static RemoteServerOptions FastOptions();
    // Hash of "secret", computed once for all tests.
    static const std::string& SecretHash();
    quint16 Port() const { return server->Port(); }
    // The connection object of the n-th client accepted and still open.
    CSmartSocket* Connection(size_t n) const;

    FakeSource source;
    std::vector<int> messages;
    std::unique_ptr<CRemoteServer> server;
};

}  // namespace varlo::test
