// Call order across a lost connection, against a scripted broker on 127.0.0.1 that keeps
// back one acknowledgement and then drops the connection: the call the library still holds
// must go out again before the calls taken while the connection was down.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mqtt_publisher.h"

namespace varlo {
namespace {

using namespace std::chrono_literals;

struct Publish {
    std::string topic;
    std::string payload;
    int packetId = 0;
};

// Speaks just enough MQTT 3.1.1 for one client: CONNACK, PUBACK on request, PINGRESP.
class ScriptedBroker {
  public:
    ~ScriptedBroker() {
        CloseConnection();
        if (listener_ >= 0)
            close(listener_);
    }

    bool Listen() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return false;
        port_ = ntohs(a.sin_port);
        return true;
    }
    int Port() const { return port_; }

    // Takes the next connection and accepts its CONNECT.
    bool AcceptClient() {
        timeval limit{20, 0};  // the client retries after a second; far more is a failure
        setsockopt(listener_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        conn_ = accept(listener_, nullptr, nullptr);
        if (conn_ < 0)
            return false;
        setsockopt(conn_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        uint8_t type = 0;
        std::string body;
        return Read(type, body) && type >> 4 == 1 && Send(std::string("\x20\x02\x00\x00", 4));
    }

    // The next PUBLISH, answering keep-alive pings meanwhile; false at the end of the
    // connection or after 20 s of silence.
    bool NextPublish(Publish& p) {
        uint8_t type = 0;
        std::string body;
        while (Read(type, body)) {
            if (type >> 4 == 12) {
                Send(std::string("\xD0\x00", 2));
                continue;
            }
            if (type >> 4 != 3 || body.size() < 2)
                continue;
            const size_t topicLength =
                static_cast<uint8_t>(body[0]) << 8 | static_cast<uint8_t>(body[1]);
            size_t at = 2 + topicLength;
            if (body.size() < at)
                return false;
            p.topic = body.substr(2, topicLength);
            p.packetId = 0;
            if ((type >> 1 & 3) != 0 && body.size() >= at + 2) {
                p.packetId =
                    static_cast<uint8_t>(body[at]) << 8 | static_cast<uint8_t>(body[at + 1]);
                at += 2;
            }
            p.payload = body.substr(at);
            return true;
        }
        return false;
    }

    void Acknowledge(const Publish& p) {
        const char ack[] = {'\x40', '\x02', static_cast<char>(p.packetId >> 8),
                            static_cast<char>(p.packetId & 0xFF)};
        Send(std::string(ack, sizeof ack));
    }

    void CloseConnection() {
        if (conn_ >= 0)
            close(conn_);
        conn_ = -1;
    }

  private:
    bool ReadExactly(void* into, size_t n) {
        auto* at = static_cast<char*>(into);
        while (n > 0) {
            const ssize_t got = recv(conn_, at, n, 0);
            if (got <= 0)
                return false;
            at += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }

    bool Read(uint8_t& type, std::string& body) {
        if (!ReadExactly(&type, 1))
            return false;
        size_t length = 0;
        for (int shift = 0; shift <= 21; shift += 7) {
            uint8_t b = 0;
            if (!ReadExactly(&b, 1))
                return false;
            length |= static_cast<size_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0)
                break;
        }
        body.resize(length);
        return length == 0 || ReadExactly(body.data(), length);
    }

    bool Send(const std::string& bytes) {
        return send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    int listener_ = -1;
    int conn_ = -1;
    int port_ = 0;
};

TEST(MqttResendOrder, TheCallInFlightWhenTheConnectionDropsGoesOutBeforeLaterOnes) {
    ScriptedBroker broker;
    ASSERT_TRUE(broker.Listen());
    std::mutex mutex;
    std::string events;
    MqttPublisher publisher([&](const MqttReport& report) {
        std::lock_guard lock(mutex);
        events += MqttReportText(report) + "\n";
    });
    MqttConfig c;
    c.host = "127.0.0.1";
    c.port = broker.Port();
    c.prefix = "varlo";
    c.station = "north";
    std::string error;
    ASSERT_TRUE(publisher.Start(c, error)) << error;

    ASSERT_TRUE(broker.AcceptClient());
    Publish p;
    ASSERT_TRUE(broker.NextPublish(p));
    EXPECT_EQ(p.topic, "varlo/north/status");
    broker.Acknowledge(p);

    // "first" reaches the broker, which never acknowledges it and drops the connection.
    ASSERT_TRUE(publisher.Publish("first"));
    ASSERT_TRUE(broker.NextPublish(p));
    ASSERT_EQ(p.payload, "first");
    broker.CloseConnection();
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        {
            std::lock_guard lock(mutex);
            if (events.find("lost the broker") != std::string::npos)
                break;
        }
        std::this_thread::sleep_for(10ms);
    }
    {
        std::lock_guard lock(mutex);
        ASSERT_NE(events.find("lost the broker"), std::string::npos) << events;
    }
    ASSERT_TRUE(publisher.Publish("second"));
    ASSERT_TRUE(publisher.Publish("third"));

    ASSERT_TRUE(broker.AcceptClient());
    std::vector<std::string> calls;
    while (calls.size() < 3 && broker.NextPublish(p)) {
        broker.Acknowledge(p);
        if (p.topic == "varlo/north/calls")
            calls.push_back(p.payload);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third"})) << events;

    // Acknowledge the station's last word so the stop does not wait for it.
    std::thread serve([&] {
        Publish rest;
        while (broker.NextPublish(rest))
            broker.Acknowledge(rest);
    });
    EXPECT_EQ(publisher.Stop(5s), 0u);  // ends the connection, and so the thread
    serve.join();
}

}  // namespace
}  // namespace varlo
