// The broker connection against a real Mosquitto broker: order and the station's status,
// a broker that is down at start and one that restarts, the bounded queue, the login and
// TLS with a CA made by the test.
#include "mqtt_publisher.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "mqtt_broker.h"
#include "temp_dir.h"

namespace varlo {
namespace {

using namespace std::chrono_literals;
using test::MosquittoBroker;
using test::MqttMessage;
using test::MqttSubscriber;

// Each test gets a fresh temporary directory for the broker's files, and events is read and
// written only under mutex, by the recorder's callback and by Events.
class MqttPublisherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty Program() means no mosquitto executable was found, so every test in this
        // fixture is skipped rather than failed.
        if (MosquittoBroker::Program().empty())
            GTEST_SKIP() << "the mosquitto broker is not installed (scripts/setup.sh --tests)";
    }

    MqttConfig Config(const MosquittoBroker& broker) {
        // The loopback host, the broker's port and the test login point the publisher at the test
        // broker; prefix "varlo" and station "north" give the topics the tests check,
        // varlo/north/calls and varlo/north/status.
        MqttConfig c;
        c.host = "127.0.0.1";
        c.port = broker.Port();
        c.user = test::kBrokerUser;
        c.password = test::kBrokerPassword;
        c.prefix = "varlo";
        c.station = "north";
        return c;
    }

    // The publisher's reports, kept for the checks.
    MqttPublisher::EventFn Recorder() {
        // The lambda captures this, so a publisher holding it must not outlive the fixture; each
        // report is stored as its MqttReportText.
        return [this](const MqttReport& report) {
            std::lock_guard lock(mutex);
            events.push_back(MqttReportText(report));
        };
    }
    std::string Events() {
        std::lock_guard lock(mutex);
        // The reports are joined one per line, so a check can find a phrase with find wherever it
        // occurs.
        std::string all;
        for (const std::string& e : events)
            all += e + "\n";
        return all;
    }

    static std::vector<std::string> Numbered(int from, int to) {
        // Numbered(0, 3) gives {"n":0}, {"n":1}, {"n":2}; distinct payloads make a lost, repeated
        // or reordered call visible when compared with the subscriber's list.
        std::vector<std::string> v;
        for (int i = from; i < to; ++i)
            v.push_back("{\"n\":" + std::to_string(i) + "}");
        return v;
    }

    test::TempDir dir;
    std::mutex mutex;
    std::vector<std::string> events;
};

auto HasPayloads(const std::string& topic, size_t n) {
    return [topic, n](const std::vector<MqttMessage>& all) {
        // Repeats count too: two copies of one payload on the topic add 2 towards n.
        size_t count = 0;
        for (const MqttMessage& m : all)
            count += m.topic == topic;
        return count >= n;
    };
}

TEST_F(MqttPublisherTest, CallsArriveInOrderAndTheStationSaysOnlineThenOffline) {
    MosquittoBroker broker(dir.Path());
    std::string error;
    ASSERT_TRUE(broker.Start(error)) << error;
    // The subscriber connects before the publisher starts, so it sees the first status message and
    // every call.
    MqttSubscriber sub(broker.Port(), "varlo/#");
    ASSERT_TRUE(sub.Connect(error)) << error;

    MqttPublisher publisher(Recorder());
    ASSERT_TRUE(publisher.Start(Config(broker), error)) << error;
    EXPECT_EQ(publisher.Topic(), "varlo/north/calls");
    const auto payloads = Numbered(0, 500);
    for (const std::string& p : payloads)
        ASSERT_TRUE(publisher.Publish(p));
    ASSERT_TRUE(sub.WaitUntil(HasPayloads("varlo/north/calls", payloads.size())));
    // Exact equality with all 500 payloads checks both the order and that nothing arrived twice.
    EXPECT_EQ(sub.Payloads("varlo/north/calls"), payloads);
    ASSERT_TRUE(sub.WaitUntil(HasPayloads("varlo/north/status", 1)));
    EXPECT_EQ(sub.Payloads("varlo/north/status"), std::vector<std::string>{"online"});

    // Stop returns the number of calls it could not publish; here it is 0 because the broker
    // stayed up.
    EXPECT_EQ(publisher.Stop(5s), 0u);
    // The offline status must be the last message seen, so it came after every call.
    ASSERT_TRUE(sub.WaitUntil([](const std::vector<MqttMessage>& all) {
        return !all.empty() && all.back().topic == "varlo/north/status" &&
               all.back().payload == "offline";
    }));
    const MqttCounters c = publisher.Counters();
    EXPECT_EQ(c.accepted, payloads.size());
    EXPECT_EQ(c.published, payloads.size());
    // Adding dropped, lost and waiting means any call in one of them fails the check.
    EXPECT_EQ(c.dropped + c.lost + c.waiting, 0u);
    EXPECT_NE(Events().find("connected to the broker"), std::string::npos) << Events();

    // The status is retained: a client that comes later learns it at once.
    MqttSubscriber late(broker.Port(), "varlo/north/status");
    ASSERT_TRUE(late.Connect(error)) << error;
    ASSERT_TRUE(late.WaitUntil(HasPayloads("varlo/north/status", 1)));
    EXPECT_TRUE(late.Messages().front().retained);
    EXPECT_EQ(late.Messages().front().payload, "offline");
}

// Down at start, then up, then stopped for 5 s and back: nothing handed over is lost and the
// order holds; the publisher never blocks the caller meanwhile.
TEST_F(MqttPublisherTest, ABrokerDownAtStartAndRestartedLosesNothing) {
    MosquittoBroker broker(dir.Path());
    std::string error;
    // Stopping the broker right after its first start leaves a known port, so the publisher starts
    // against a broker that is down; Start still succeeds.
    ASSERT_TRUE(broker.Start(error)) << error;  // to learn the port and keep it
    MqttSubscriber sub(broker.Port(), "varlo/north/calls");
    ASSERT_TRUE(sub.Connect(error)) << error;
    broker.Stop();

    MqttPublisher publisher(Recorder());
    ASSERT_TRUE(publisher.Start(Config(broker), error)) << error;
    const auto payloads = Numbered(0, 300);
    // Each batch is timed; 2 s for up to 100 hand-overs passes only if Publish only queues and
    // never waits for a connection.
    const auto handOver = [&](int from, int to) {
        const auto begin = std::chrono::steady_clock::now();
        for (int i = from; i < to; ++i)
            ASSERT_TRUE(publisher.Publish(payloads[i]));
        // Far above what a hand-over costs; a connection attempt inside would take longer.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    };
    // The sequence is 100 calls with the broker down, a start, 100 during a stop, a 5 s pause, 50
    // more, a restart and the last 50.
    handOver(0, 100);
    ASSERT_TRUE(broker.Start(error)) << error;
    ASSERT_TRUE(sub.WaitUntil(HasPayloads("varlo/north/calls", 100)));

    broker.Stop();
    handOver(100, 200);
    std::this_thread::sleep_for(5s);  // the outage itself, not a wait for a result
    handOver(200, 250);
    ASSERT_TRUE(broker.Start(error)) << error;
    handOver(250, 300);
    ASSERT_TRUE(sub.WaitUntil(
        [&](const std::vector<MqttMessage>& all) {
            // The wait counts distinct payloads for up to 90 s to cover the reconnection pauses;
            // the next check then needs the exact sequence with no repeats.
            return test::UniquePayloads(all, "varlo/north/calls").size() >= payloads.size();
        },
        90s))
        << sub.Payloads("varlo/north/calls").size() << "\n"
        << Events();
    EXPECT_EQ(sub.Payloads("varlo/north/calls"), payloads);
    EXPECT_EQ(publisher.Stop(5s), 0u);
    EXPECT_EQ(publisher.Counters().dropped, 0u);
    const std::string events = Events();
    // "cannot reach the broker" comes from the start against the stopped broker, "lost the broker"
    // from the later stop.
    EXPECT_NE(events.find("cannot reach the broker"), std::string::npos) << events;
    EXPECT_NE(events.find("lost the broker"), std::string::npos) << events;
}

TEST_F(MqttPublisherTest, AFullQueueDropsCountsAndReports) {
    MosquittoBroker broker(dir.Path());
    std::string error;
    ASSERT_TRUE(broker.Start(error)) << error;
    MqttSubscriber sub(broker.Port(), "varlo/north/calls");
    ASSERT_TRUE(sub.Connect(error)) << error;
    broker.Stop();

    MqttConfig config = Config(broker);
    // With the broker down nothing leaves, so of 30 calls the first 20 fill the queue and the last
    // 10 are refused.
    config.queueLimit = 20;
    MqttPublisher publisher(Recorder());
    ASSERT_TRUE(publisher.Start(config, error)) << error;
    const auto payloads = Numbered(0, 30);
    int accepted = 0;
    for (const std::string& p : payloads)
        accepted += publisher.Publish(p);
    EXPECT_EQ(accepted, 20);
    MqttCounters c = publisher.Counters();
    EXPECT_EQ(c.dropped, 10u);
    EXPECT_EQ(c.waiting, 20u);
    EXPECT_NE(Events().find("the queue is full (20 calls"), std::string::npos) << Events();

    // Once the broker is back the queue empties in order and takes calls again; the end of
    // the burst is reported with its count.
    ASSERT_TRUE(broker.Start(error)) << error;
    ASSERT_TRUE(sub.WaitUntil(HasPayloads("varlo/north/calls", 20)));
    EXPECT_EQ(sub.Payloads("varlo/north/calls"),
              std::vector<std::string>(payloads.begin(), payloads.begin() + 20));
    // The loop polls every 10 ms, up to 30 s, until the publisher no longer counts any call as
    // waiting, so the next Publish meets an emptied queue.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (publisher.Counters().waiting > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(publisher.Publish("{\"n\":\"after\"}"));
    // The drop summary is checked only after the queue has taken a call again, ending the burst.
    EXPECT_NE(Events().find("10 calls were dropped while the queue was full"), std::string::npos)
        << Events();
    EXPECT_EQ(publisher.Stop(5s), 0u);
}

TEST_F(MqttPublisherTest, TheBrokerWantsTheRightLogin) {
    MosquittoBroker broker(dir.Path());
    std::string error;
    ASSERT_TRUE(broker.Start(error)) << error;
    struct Case {
        const char* what;
        const char* user;
        const char* password;
        const char* report;
    } cases[] = {
        {"wrong password", test::kBrokerUser, "wrong", "(check the user name and password)"},
        {"no login", "", "", "(it wants a user name and password)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Each case starts with no events, so reports of the previous case cannot satisfy its
            // checks.
            std::lock_guard lock(mutex);
            events.clear();
        }
        MqttConfig config = Config(broker);
        config.user = c.user;
        config.password = c.password;
        MqttPublisher publisher(Recorder());
        ASSERT_TRUE(publisher.Start(config, error)) << error;
        // One queued call gives the publisher something to send and later something to count as
        // lost.
        ASSERT_TRUE(publisher.Publish("{}"));
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (Events().find("refused the connection") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        const std::string events = Events();
        EXPECT_NE(events.find("refused the connection"), std::string::npos) << events;
        EXPECT_NE(events.find(c.report), std::string::npos) << events;
        // "wrong" is the wrong password of the first case; it must not appear in any report of
        // either case.
        EXPECT_EQ(events.find("wrong"), std::string::npos) << "the password shows: " << events;
        // A refused login is no outage to wait for: the waiting call is reported lost at once.
        const auto begin = std::chrono::steady_clock::now();
        // Stop returns 1 for the lost call well before its 60 s limit, since a refused login ends
        // the wait.
        EXPECT_EQ(publisher.Stop(60s), 1u);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s);
        EXPECT_EQ(publisher.Counters().lost, 1u);
        EXPECT_NE(Events().find("1 calls were not published"), std::string::npos);
    }
}

TEST_F(MqttPublisherTest, TlsWithTheTestCaAndARefusedStrangeCa) {
    test::TestCa ca;
    std::string error;
    // MakeTestCa writes its files under dir's "ca"; the broker then uses a certificate from that
    // CA, and ca.otherCa is a second CA used below.
    ASSERT_TRUE(test::MakeTestCa(dir.File("ca"), ca, error)) << error;
    MosquittoBroker broker(dir.File("broker"), &ca);
    ASSERT_TRUE(broker.Start(error)) << error << broker.Log();
    MqttSubscriber sub(broker.Port(), "varlo/north/calls", ca.ca);
    ASSERT_TRUE(sub.Connect(error)) << error;

    MqttConfig config = Config(broker);
    config.tls = true;
    // The publisher verifies the broker against the same CA file the subscriber uses.
    config.cafile = ca.ca.string();
    MqttPublisher publisher(Recorder());
    ASSERT_TRUE(publisher.Start(config, error)) << error;
    const auto payloads = Numbered(0, 50);
    for (const std::string& p : payloads)
        ASSERT_TRUE(publisher.Publish(p));
    ASSERT_TRUE(sub.WaitUntil(HasPayloads("varlo/north/calls", payloads.size()))) << Events();
    EXPECT_EQ(sub.Payloads("varlo/north/calls"), payloads);
    EXPECT_EQ(publisher.Stop(5s), 0u);

    // A broker whose certificate the CA file does not vouch for is never given a call.
    {
        std::lock_guard lock(mutex);
        events.clear();
    }
    // The same TLS settings with another CA file make the broker's certificate fail verification.
    config.cafile = ca.otherCa.string();
    MqttPublisher doubting(Recorder());
    ASSERT_TRUE(doubting.Start(config, error)) << error;
    ASSERT_TRUE(doubting.Publish("{\"n\":\"secret\"}"));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The loop waits up to 30 s, checking every 20 ms, for the failed attempt to be reported
    // before its reason is checked.
    while (Events().find("cannot reach the broker") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(Events().find("certificate verify failed"), std::string::npos) << Events();
    // With 0 ms to wait, Stop counts the one queued call as not published.
    EXPECT_EQ(doubting.Stop(0ms), 1u);
    // The subscriber still holds only the 50 calls from before, so the secret call never reached
    // the broker.
    EXPECT_EQ(sub.Payloads("varlo/north/calls").size(), payloads.size());

    // TLS files that cannot be read are refused before any connection.
    config.cafile = dir.File("missing.crt");
    // Built with no report function; the missing CA file is named in the error Start returns.
    MqttPublisher unready;
    EXPECT_FALSE(unready.Start(config, error));
    EXPECT_NE(error.find("missing.crt"), std::string::npos) << error;
}

}  // namespace
}  // namespace varlo
