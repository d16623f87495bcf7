// The test broker, subscriber and CA.
#include "mqtt_broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace varlo::test {
namespace fs = std::filesystem;
namespace {

// Binds a loopback socket to port 0 so the kernel assigns an unused port, then reads that number
// back with getsockname. Returns 0 when bind or getsockname fails.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
}

bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Single quotes keep paths with spaces as one word for the shell that std::system runs.
std::string Quote(const fs::path& p) {
    return "'" + p.string() + "'";
}

// Output is discarded, so a failure is reported only by its nonzero exit status, and `error` then
// names the command.
bool Run(const std::string& command, std::string& error) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) == 0)
        return true;
    error = "failed: " + command;
    return false;
}

// call_once makes mosquitto_lib_init run once per process, however many subscribers are made and
// on whatever threads.
void InitialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

// Four openssl steps are chained with && so that the first failure stops the rest and leaves its
// command in `error`. They make a self-signed CA, a server key and signing request, the server
// certificate signed by that CA with the SAN extension, and a second, unrelated self-signed CA.
// Every key is a P-256 EC key with no passphrase (-nodes), and every certificate lasts two days.
bool MakeTestCa(const fs::path& dir, TestCa& out, std::string& error) {
    fs::create_directories(dir);
    out.ca = dir / "ca.crt";
    out.serverCert = dir / "server.crt";
    out.serverKey = dir / "server.key";
    out.otherCa = dir / "other-ca.crt";
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::ofstream(dir / "san.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    return Run("openssl req -x509 " + ec + " -days 2 -subj /CN=VarloTestCA -keyout " +
                   Quote(dir / "ca.key") + " -out " + Quote(out.ca),
               error) &&
           Run("openssl req " + ec + " -subj /CN=localhost -keyout " + Quote(out.serverKey) +
                   " -out " + Quote(dir / "server.csr"),
               error) &&
           Run("openssl x509 -req -days 2 -in " + Quote(dir / "server.csr") + " -CA " +
                   Quote(out.ca) + " -CAkey " + Quote(dir / "ca.key") + " -CAcreateserial -out " +
                   Quote(out.serverCert) + " -extfile " + Quote(dir / "san.ext"),
               error) &&
           Run("openssl req -x509 " + ec + " -days 2 -subj /CN=OtherCA -keyout " +
                   Quote(dir / "other-ca.key") + " -out " + Quote(out.otherCa),
               error);
}

// Returns the first of the usual install paths that the caller may execute.
std::string MosquittoBroker::Program() {
    for (const char* p :
         {"/usr/sbin/mosquitto", "/usr/bin/mosquitto", "/usr/local/sbin/mosquitto"}) {
        if (access(p, X_OK) == 0)
            return p;
    }
    return {};
}

// The store directory must exist before the config names it as persistence_location.
MosquittoBroker::MosquittoBroker(fs::path dir, const TestCa* tls)
    : dir_(std::move(dir)), tls_(tls) {
    fs::create_directories(dir_ / "store");
}

MosquittoBroker::~MosquittoBroker() {
    Stop();
}

std::string MosquittoBroker::Log() const {
    std::ifstream in(dir_ / "broker.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool MosquittoBroker::Start(std::string& error) {
    // A second Start while the broker runs changes nothing and reports success.
    if (pid_ > 0)
        return true;
    const std::string program = Program();
    if (program.empty()) {
        error = "mosquitto is not installed";
        return false;
    }
    // The port, password file and config are made only on the first Start. A Start after Stop
    // reuses them, so the broker comes back on the same port and reloads its persistent store.
    if (port_ == 0) {
        port_ = FreePort();
        const fs::path passwords = dir_ / "passwords";
        // The -c flag creates the password file afresh and -b takes the password from the command
        // line. The password is quoted because it contains a space.
        if (!Run("mosquitto_passwd -c -b " + Quote(passwords) + " " + kBrokerUser + " '" +
                     kBrokerPassword + "'",
                 error)) {
            return false;
        }
        std::ofstream conf(dir_ / "broker.conf");
        // Started as root, the broker would change to its own user and lose the files.
        conf << "user root\n"
             << "per_listener_settings false\n"
             << "allow_anonymous false\n"
             << "password_file " << passwords.string() << "\n"
             << "persistence true\n"
             << "persistence_location " << (dir_ / "store").string() << "/\n"
             << "log_dest stderr\n"
             << "listener " << port_ << " 127.0.0.1\n";
        // With TLS the one listener is given cafile, certfile and keyfile, so clients must speak
        // TLS to it.
        if (tls_ != nullptr) {
            conf << "cafile " << tls_->ca.string() << "\n"
                 << "certfile " << tls_->serverCert.string() << "\n"
                 << "keyfile " << tls_->serverKey.string() << "\n";
        }
    }
    // The paths are built before fork, so the child has only to call open, dup2 and execl.
    const std::string conf = (dir_ / "broker.conf").string();
    const std::string log = (dir_ / "broker.log").string();
    pid_ = fork();
    // In the child, stdout and stderr are appended to broker.log, which also catches the broker's
    // own log because of log_dest stderr. Exit status 127 marks a failed exec.
    if (pid_ == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execl(program.c_str(), program.c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Polls every 20 ms for up to 20 s. It succeeds as soon as the port accepts, and if the child
    // has already exited, waitpid with WNOHANG reaps it and its log is returned without waiting
    // for the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Accepts(port_))
            return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error = "the broker ended at once: " + Log();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On timeout the child, still running, is terminated and reaped before the error is returned.
    error = "the broker does not accept connections: " + Log();
    Stop();
    return false;
}

// Does nothing when no broker runs, so the destructor may follow an explicit Stop. The blocking
// waitpid reaps the child and returns only after the broker has exited.
void MosquittoBroker::Stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

// The client id joins the pid and a counter, so it differs between processes and instances. It is
// passed with clean_session false, so the broker keeps that id's session and queued QoS 1 messages
// while the client is away. `this` is the userdata that the static callbacks receive, and
// reconnects are tried every second.
MqttSubscriber::MqttSubscriber(int port, std::string topicFilter, const fs::path& cafile)
    : port_(port), topic_(std::move(topicFilter)) {
    InitialiseLibrary();
    static std::atomic<int> serial{0};
    const std::string id =
        "varlo-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    mosq_ = mosquitto_new(id.c_str(), false, this);
    mosquitto_username_pw_set(mosq_, kBrokerUser, kBrokerPassword);
    if (!cafile.empty())
        mosquitto_tls_set(mosq_, cafile.c_str(), nullptr, nullptr, nullptr, nullptr);
    mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    mosquitto_connect_callback_set(mosq_, &MqttSubscriber::OnConnect);
    mosquitto_subscribe_callback_set(mosq_, &MqttSubscriber::OnSubscribe);
    mosquitto_message_callback_set(mosq_, &MqttSubscriber::OnMessage);
}

// Disconnecting first lets loop_stop with force false see the network thread end before destroy
// frees the client.
MqttSubscriber::~MqttSubscriber() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
}

// The network thread started here runs the callbacks that set connectResult_ and subscribed_.
// connectResult_ starts at -1, and the broker reports 0 for an accepted login. The wait therefore
// ends on a SUBACK or on any refusal; a wrong password, for example, gives a nonzero code that
// mosquitto_connack_string turns into text.
bool MqttSubscriber::Connect(std::string& error) {
    int rc = mosquitto_connect(mosq_, "127.0.0.1", port_, 30);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_loop_start(mosq_);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = std::string("subscriber: ") + mosquitto_strerror(rc);
        return false;
    }
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(20),
                           [this] { return subscribed_ || connectResult_ > 0; })) {
        error = "subscriber: no subscription within 20 s";
        return false;
    }
    if (!subscribed_) {
        error = std::string("subscriber: ") + mosquitto_connack_string(connectResult_);
        return false;
    }
    return true;
}

// Runs on the network thread after every connect, automatic reconnects included, so the
// subscription is renewed each time. The result is stored under the lock before the notify, so
// Connect's predicate sees it.
void MqttSubscriber::OnConnect(mosquitto* m, void* self, int rc) {
    auto* s = static_cast<MqttSubscriber*>(self);
    {
        std::lock_guard lock(s->mutex_);
        s->connectResult_ = rc;
    }
    if (rc == 0)
        mosquitto_subscribe(m, nullptr, s->topic_.c_str(), 1);
    s->changed_.notify_all();
}

// Any SUBACK counts as subscribed; the granted QoS is not looked at.
void MqttSubscriber::OnSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* s = static_cast<MqttSubscriber*>(self);
    {
        std::lock_guard lock(s->mutex_);
        s->subscribed_ = true;
    }
    s->changed_.notify_all();
}

// The payload is copied by its length because the library's buffer is given with a length. The
// hook runs before the message is stored, and it runs outside the lock.
void MqttSubscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* m) {
    auto* s = static_cast<MqttSubscriber*>(self);
    MqttMessage msg;
    msg.topic = m->topic;
    msg.payload.assign(static_cast<const char*>(m->payload), static_cast<size_t>(m->payloadlen));
    msg.retained = m->retain;
    if (s->onMessage_)
        s->onMessage_(msg);
    {
        std::lock_guard lock(s->mutex_);
        s->messages_.push_back(std::move(msg));
    }
    s->changed_.notify_all();
}

// wait_for with a predicate checks `done` before it first waits and again after each notify. It
// returns the predicate's last value when the timeout passes.
bool MqttSubscriber::WaitUntil(const std::function<bool(const std::vector<MqttMessage>&)>& done,
                               std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(messages_); });
}

// Returns a copy taken under the lock, so the caller can read it while messages keep arriving.
std::vector<MqttMessage> MqttSubscriber::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::string> MqttSubscriber::Payloads(const std::string& topic) const {
    return UniquePayloads(Messages(), topic);
}

// Messages on other topics are skipped. insert(...).second is false for a payload already seen, so
// payloads A, B, A on `topic` give A, B.
std::vector<std::string> UniquePayloads(const std::vector<MqttMessage>& all,
                                        const std::string& topic) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const MqttMessage& m : all) {
        if (m.topic == topic && seen.insert(m.payload).second)
            out.push_back(m.payload);
    }
    return out;
}

}  // namespace varlo::test
