// Test helpers for the MQTT output: a real Mosquitto broker started on 127.0.0.1 with a free
// port (login required, optional TLS, a persistent store so sessions survive a restart), a
// subscriber that collects what arrives, and a test CA made with openssl. Used by the unit
// and tool tests and the benchmark; the subscriber's callbacks run on its own thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace varlo::test {

// The broker's one login.
inline constexpr char kBrokerUser[] = "station";
inline constexpr char kBrokerPassword[] = "s3cret pass";

// Files of a test CA and a server certificate for 127.0.0.1 and localhost, and a second CA
// that signed nothing the broker shows.
struct TestCa {
    std::filesystem::path ca, serverCert, serverKey, otherCa;
};
// Makes them under `dir` with openssl; false with `error` when that fails.
bool MakeTestCa(const std::filesystem::path& dir, TestCa& out, std::string& error);

class MosquittoBroker {
  public:
    // Where the broker program is, "" when it is not installed.
    static std::string Program();

    // Config, password file and store go under `dir`; the port is chosen at the first Start
    // and kept, so a restart comes back where clients look for it. `tls`: the listener
    // speaks TLS with `ca`'s server certificate.
    explicit MosquittoBroker(std::filesystem::path dir, const TestCa* tls = nullptr);
    ~MosquittoBroker();

    // Starts the broker and waits until it accepts connections (up to 20 s).
    bool Start(std::string& error);
    // Ends it with SIGTERM (it saves its store) and waits for it.
    void Stop();
    int Port() const { return port_; }
    bool Running() const { return pid_ > 0; }
    std::string Log() const;

  private:
    std::filesystem::path dir_;
    const TestCa* tls_;
    int port_ = 0;
    pid_t pid_ = -1;
};

struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
};

// Payloads on `topic` in arrival order, a message sent twice (QoS 1 allows it after a
// reconnect) kept at its first arrival.
std::vector<std::string> UniquePayloads(const std::vector<MqttMessage>& all,
                                        const std::string& topic);

// A subscriber with a persistent session: messages published while it is away (the broker
// restarting) are kept for it. Reconnects on its own.
class MqttSubscriber {
  public:
    MqttSubscriber(int port, std::string topicFilter, const std::filesystem::path& cafile = {});
    ~MqttSubscriber();

    // Connects and subscribes at QoS 1; false with `error` when that fails within 20 s.
    bool Connect(std::string& error);

    // Waits until `done` holds for the messages so far (checked on every arrival, with the
    // subscriber locked: `done` must look only at its argument), at most `timeout`.
    bool WaitUntil(const std::function<bool(const std::vector<MqttMessage>&)>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(60));
    std::vector<MqttMessage> Messages() const;
    // UniquePayloads of the messages so far.
    std::vector<std::string> Payloads(const std::string& topic) const;
    void SetOnMessage(std::function<void(const MqttMessage&)> f) { onMessage_ = std::move(f); }

  private:
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* m);
    static void OnSubscribe(mosquitto*, void* self, int, int, const int*);
    static void OnConnect(mosquitto*, void* self, int rc);

    int port_;
    std::string topic_;
    mosquitto* mosq_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<MqttMessage> messages_;
    std::function<void(const MqttMessage&)> onMessage_;
    bool subscribed_ = false;
    int connectResult_ = -1;
};

}  // namespace varlo::test
