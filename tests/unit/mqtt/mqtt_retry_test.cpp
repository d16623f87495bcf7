// A broker that drops the connection every few calls, made of a real Mosquitto broker behind
// a proxy on 127.0.0.1 that cuts each connection after it has passed on two acknowledgements:
// the publisher keeps making progress, so it must keep reconnecting at its shortest pause and
// a stop that waits while calls get through loses none.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mqtt_broker.h"
#include "mqtt_publisher.h"
#include "temp_dir.h"

namespace varlo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Length of the whole MQTT packet at the start of `buffer`, 0 while it is incomplete.
size_t PacketLength(const std::string& buffer) {
    size_t remaining = 0;
    for (size_t i = 1, shift = 0; i < buffer.size() && i <= 4; ++i, shift += 7) {
        const auto byte = static_cast<unsigned char>(buffer[i]);
        remaining |= size_t(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return buffer.size() >= 1 + i + remaining ? 1 + i + remaining : 0;
    }
    return 0;
}

// Passes one client connection at a time on to the broker and cuts it after the broker's
// `acksPerConnection`-th PUBACK.
class DroppingProxy {
  public:
    DroppingProxy(int brokerPort, int acksPerConnection)
        : brokerPort_(brokerPort), acksPerConnection_(acksPerConnection) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        bind(listener_, reinterpret_cast<sockaddr*>(&a), length);
        listen(listener_, 4);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~DroppingProxy() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    int Port() const { return port_; }
    // When each client connection was accepted.
    std::vector<Clock::time_point> Accepted() const {
        std::lock_guard lock(mutex_);
        return accepted_;
    }

  private:
    void Run() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            {
                std::lock_guard lock(mutex_);
                accepted_.push_back(Clock::now());
            }
            const int broker = Connect(brokerPort_);
            if (broker >= 0)
                Pass(client, broker);
            close(client);
            if (broker >= 0)
                close(broker);
        }
    }

    void Pass(int client, int broker) {
        std::string fromBroker;
        int acks = 0;
        char buf[4096];
        while (!stop_) {
            pollfd p[2] = {{client, POLLIN, 0}, {broker, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0)
                continue;
            if (p[0].revents != 0) {
                const ssize_t n = recv(client, buf, sizeof buf, 0);
                if (n <= 0 || !SendAll(broker, buf, static_cast<size_t>(n)))
                    return;
            }
            if (p[1].revents != 0) {
                const ssize_t n = recv(broker, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                fromBroker.append(buf, static_cast<size_t>(n));
                // Whole packets only, so that the cut falls right after an acknowledgement.
                for (size_t length = PacketLength(fromBroker); length > 0;
                     length = PacketLength(fromBroker)) {
                    const bool puback = (static_cast<unsigned char>(fromBroker[0]) >> 4) == 4;
                    if (!SendAll(client, fromBroker.data(), length))
                        return;
                    fromBroker.erase(0, length);
                    if (puback && ++acks == acksPerConnection_)
                        return;
                }
            }
        }
    }

    int brokerPort_;
    int acksPerConnection_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> accepted_;
    std::thread thread_;
};

TEST(MqttRetry, ABrokerThatDropsEveryFewCallsIsRetriedAtOnceAndLosesNothing) {
    if (test::MosquittoBroker::Program().empty())
        GTEST_SKIP() << "the mosquitto broker is not installed (scripts/setup.sh --tests)";
    test::TempDir dir;
    test::MosquittoBroker broker(std::filesystem::path(dir.Path()) / "broker");
    std::string error;
    ASSERT_TRUE(broker.Start(error)) << error;
    test::MqttSubscriber sub(broker.Port(), "varlo/north/calls");
    ASSERT_TRUE(sub.Connect(error)) << error;
    // Each connection passes on the acknowledgement of "online" and of about one call.
    DroppingProxy proxy(broker.Port(), 2);

    std::mutex mutex;
    std::string reports;
    MqttPublisher publisher([&](const MqttReport& report) {
        std::lock_guard lock(mutex);
        reports += MqttReportText(report) + "\n";
    });
    MqttConfig c;
    c.host = "127.0.0.1";
    c.port = proxy.Port();
    c.user = test::kBrokerUser;
    c.password = test::kBrokerPassword;
    c.prefix = "varlo";
    c.station = "north";
    ASSERT_TRUE(publisher.Start(c, error)) << error;
    constexpr int kCalls = 8;
    for (int i = 0; i < kCalls; ++i)
        ASSERT_TRUE(publisher.Publish("{\"n\":" + std::to_string(i) + "}"));
    // Waits as long as calls keep getting through, giving up after 3 s without any.
    EXPECT_EQ(publisher.Stop(3s), 0u) << reports;
    EXPECT_TRUE(sub.WaitUntil(
        [](const std::vector<test::MqttMessage>& all) {
            return test::UniquePayloads(all, "varlo/north/calls").size() >= size_t(kCalls);
        },
        20s))
        << reports;
    const std::vector<Clock::time_point> accepted = proxy.Accepted();
    ASSERT_GE(accepted.size(), 4u) << reports;
    // After every accepted connection the pause starts again at 1 s; grown, it would be 2,
    // 4, then 5 s. The bound leaves a loaded machine time to connect and pass calls on, and
    // still catches growth by the third reconnection.
    for (size_t i = 1; i < accepted.size(); ++i)
        EXPECT_LT(accepted[i] - accepted[i - 1], 3500ms) << "reconnection " << i;
}

}  // namespace
}  // namespace varlo
