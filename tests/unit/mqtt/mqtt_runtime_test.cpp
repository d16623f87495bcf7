// The MQTT output inside the document and its runtime, against a real broker: what the
// dispatch shows is published once (a rebuild shows records again), the filter decides, the
// settings start, restart and stop the output, and a save that changes nothing of it keeps
// the connection.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <thread>

#include "monitor_runtime.h"
#include "mqtt_broker.h"
#include "tamsa_doc.h"
#include "temp_dir.h"

namespace varlo {
namespace {

using namespace std::chrono_literals;
using test::MosquittoBroker;
using test::MqttMessage;
using test::MqttSubscriber;

class MqttRuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (MosquittoBroker::Program().empty())
            GTEST_SKIP() << "the mosquitto broker is not installed (scripts/setup.sh --tests)";
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString(config.Path()));
        doc = std::make_unique<CTamsaDoc>(nullptr, QString::fromStdString(data.Path()));
        doc->SetPersistent(false);
        // A fixed device list keeps sound-card enumeration out of the test.
        runtime = std::make_unique<MonitorRuntime>(
            *doc, [](int) {}, std::vector<CaptureDeviceInfo>{{"null", "null"}});
        runtime->SetMqttReport([](const MqttReport&) {});
        broker = std::make_unique<MosquittoBroker>(brokerDir.Path());
        std::string error;
        ASSERT_TRUE(broker->Start(error)) << error;
        sub = std::make_unique<MqttSubscriber>(broker->Port(), "varlo/#");
        ASSERT_TRUE(sub->Connect(error)) << error;

        MqttValues& m = doc->Holders().mqtt;
        m.enable = 1;
        m.host = "127.0.0.1";
        m.port = broker->Port();
        m.user = test::kBrokerUser;
        m.password = test::kBrokerPassword;
        m.station = "north";
    }

    void TearDown() override {
        if (doc)
            doc->ShutDown();
        runtime.reset();
        doc.reset();
    }

    // A call as the engine would add it, then the view update that dispatches it.
    void Receive(uint32_t address, const std::string& text) {
        CMsg m;
        m.kind = kSourceCh1 << 4 | kModeAuto;
        m.address = address;
        m.msgType = kTypeAlpha;
        m.function = 3;
        m.text = text;
        doc->AddMessage(m);
        doc->UpdateAllViews();
    }

    static size_t Count(const std::vector<MqttMessage>& all, const std::string& topic,
                        const std::string& payload = {}) {
        size_t n = 0;
        for (const MqttMessage& m : all)
            n += m.topic == topic && (payload.empty() || m.payload == payload);
        return n;
    }

    // Texts of the calls on `topic`, in arrival order.
    std::vector<std::string> Texts(const std::string& topic) {
        std::vector<std::string> texts;
        for (const MqttMessage& m : sub->Messages()) {
            if (m.topic != topic)
                continue;
            const size_t from = m.payload.find("\"text\":\"") + 8;
            texts.push_back(m.payload.substr(from, m.payload.find('"', from) - from));
        }
        return texts;
    }

    bool WaitForCalls(const std::string& topic, size_t n) {
        return sub->WaitUntil(
            [&](const std::vector<MqttMessage>& all) { return Count(all, topic) >= n; });
    }

    test::TempDir config, data, brokerDir;
    std::unique_ptr<CTamsaDoc> doc;
    std::unique_ptr<MonitorRuntime> runtime;
    std::unique_ptr<MosquittoBroker> broker;
    std::unique_ptr<MqttSubscriber> sub;
};

TEST_F(MqttRuntimeTest, ShownCallsArePublishedOnceAsTheSettingsSay) {
    ASSERT_TRUE(doc->ApplySettings());
    EXPECT_TRUE(runtime->Mqtt().Running());
    EXPECT_EQ(runtime->MqttError(), "");
    Receive(1000, "one");
    Receive(1001, "two");
    ASSERT_TRUE(WaitForCalls("varlo/north/calls", 2));

    // A rebuild (Update, a new filter) shows every record again; none goes out twice. Later
    // calls arrive behind anything a rebuild might have sent, over the one connection.
    doc->Monitor().Rebuild();
    Receive(1002, "three");
    ASSERT_TRUE(WaitForCalls("varlo/north/calls", 3));
    EXPECT_EQ(Texts("varlo/north/calls"), (std::vector<std::string>{"one", "two", "three"}));

    // The filter decides: a call it rejects is not published.
    doc->Holders().filter.filter = "^0000042$";
    doc->Holders().filter.filterfct = 1;  // accept
    Receive(41, "rejected");
    Receive(42, "accepted");
    ASSERT_TRUE(WaitForCalls("varlo/north/calls", 4));
    EXPECT_EQ(Texts("varlo/north/calls").back(), "accepted");
    doc->Holders().filter.filterfct = 0;

    // Saving settings that leave the output alone keeps its connection.
    ASSERT_TRUE(doc->ApplySettings());
    ASSERT_TRUE(doc->ApplySettings());
    Receive(1003, "four");
    ASSERT_TRUE(WaitForCalls("varlo/north/calls", 5));
    EXPECT_EQ(Count(sub->Messages(), "varlo/north/status", "online"), 1u);

    // Another station name reconnects under it; what was published is not sent again.
    doc->Holders().mqtt.station = "south";
    ASSERT_TRUE(doc->ApplySettings());
    Receive(1004, "five");
    ASSERT_TRUE(WaitForCalls("varlo/south/calls", 1));
    EXPECT_EQ(Texts("varlo/south/calls"), std::vector<std::string>{"five"});
    EXPECT_EQ(Texts("varlo/north/calls"),
              (std::vector<std::string>{"one", "two", "three", "accepted", "four"}));
    ASSERT_TRUE(sub->WaitUntil([](const std::vector<MqttMessage>& all) {
        return Count(all, "varlo/north/status", "offline") >= 1;
    }));
    // The counters the statistics show add up over reconnections. The subscriber may see a
    // call before the broker's acknowledgement reaches the publisher.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (runtime->Mqtt().Counters().waiting > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    const MqttCounters c = runtime->Mqtt().Counters();
    EXPECT_EQ(c.accepted, 6u);
    EXPECT_EQ(c.published, 6u);
    EXPECT_EQ(c.dropped + c.lost + c.waiting, 0u);

    // Switched off: the station says offline and calls stay local.
    doc->Holders().mqtt.enable = 0;
    ASSERT_TRUE(doc->ApplySettings());
    EXPECT_FALSE(runtime->Mqtt().Running());
    ASSERT_TRUE(sub->WaitUntil([](const std::vector<MqttMessage>& all) {
        return Count(all, "varlo/south/status", "offline") >= 1;
    }));
    // Said once by the stop; a second one would be the will of a connection that was cut.
    EXPECT_EQ(Count(sub->Messages(), "varlo/north/status", "offline"), 1u);
    Receive(1005, "six");
    EXPECT_EQ(runtime->Mqtt().Counters().accepted, 6u);
}

TEST_F(MqttRuntimeTest, SettingsThatCannotWorkAreNamedAndDecodingGoesOn) {
    doc->Holders().mqtt.station = "north/2";
    std::vector<std::string> reports;
    runtime->SetMqttReport(
        [&](const MqttReport& report) { reports.push_back(MqttReportText(report)); });
    ASSERT_TRUE(doc->ApplySettings());
    EXPECT_FALSE(runtime->Mqtt().Running());
    EXPECT_NE(runtime->MqttError().find("station"), std::string::npos) << runtime->MqttError();
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.front().find("the output is off"), std::string::npos) << reports.front();
    Receive(1000, "still shown");
    EXPECT_EQ(doc->Monitor().Entries().Count(), 1u);
    EXPECT_EQ(runtime->Mqtt().Counters().dropped, 0u) << "nothing is queued while off";
}

}  // namespace
}  // namespace varlo

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
