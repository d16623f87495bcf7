// The Options page's network settings taking effect on Apply through the running program:
// the remote server, checked with real TCP clients on 127.0.0.1 (switched on, moved to
// another port, switched off, a new password, a port that cannot be bound, and settings that
// did not change leaving logged-in clients connected), and the MQTT output against a real
// broker started by the test.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTcpServer>
#include <map>

#include "dialog_fixture.h"
#include "monitor_runtime.h"
#include "mqtt_broker.h"
#include "options_page.h"
#include "password_hash.h"
#include "remote_fixture.h"
#include "remote_texts.h"
#include "settings_sheets.h"
#include "spin_edit.h"

namespace varlo {
namespace {

using test::Client;

// A port nobody listens on right now (the kernel's next ephemeral one).
quint16 FreePort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::Any, 0));
    return probe.serverPort();
}

const std::string& Hash(const std::string& plain) {
    static std::map<std::string, std::string> hashes;
    auto it = hashes.find(plain);
    if (it == hashes.end())
        it = hashes.emplace(plain, HashPassword(plain).value_or("")).first;
    return it->second;
}

// Whether a client on `port` gets past the password prompt with `password`.
bool Serves(quint16 port, const std::string& password = "secret") {
    Client c(port);
    return !c.Closed() && c.LogIn(password);
}

bool Refused(quint16 port) {
    Client c(port);
    return c.Closed();
}

class NetworkApplyTest : public test::DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        // A fixed device list keeps sound-card enumeration out of the test.
        runtime = std::make_unique<MonitorRuntime>(
            *doc, [this](int id) { runtimeMessages.push_back(id); },
            std::vector<CaptureDeviceInfo>{{"null", "null"}});
        context.networkSettingsApplied = [this] { runtime->ApplyNetworkSettings(); };
        OptionsValues& o = doc->Holders().options;
        o.enabletcpip = 0;
        o.tcpipport = FreePort();
        o.password = Hash("secret");
        general = std::make_unique<CSetGeneral>(context);
        // The sheet opens on the Options page from now on, so that no page that saves and
        // applies every setting (1310) is applied beside it.
        std::unique_ptr<CPropertySheet> first(general->Create(nullptr));
        first->SetActivePage(CSetGeneral::kOptions);
        general->Closed(*first);
        // The first apply of the run looks for the serial driver (and reports it missing);
        // only the remote server's reports count here.
        doc->ApplySettings();
        runtimeMessages.clear();
    }

    // Opens the general sheet on the Options page, lets `edit` change its controls, applies.
    void ApplyOptions(const std::function<void(COptions&)>& edit) {
        std::unique_ptr<CPropertySheet> sheet(general->Create(nullptr));
        ASSERT_EQ(sheet->ActiveIndex(), CSetGeneral::kOptions);
        auto* page = dynamic_cast<COptions*>(sheet->Page(CSetGeneral::kOptions));
        ASSERT_NE(page, nullptr);
        edit(*page);
        ASSERT_TRUE(sheet->PressApply());
        sheet->PressOk();
        EXPECT_TRUE(commands.empty());  // nothing but the Options page was applied
    }

    quint16 Port() const { return static_cast<quint16>(doc->Holders().options.tcpipport); }

    std::vector<int> runtimeMessages;
    std::unique_ptr<MonitorRuntime> runtime;
    std::unique_ptr<CSetGeneral> general;
};

TEST_F(NetworkApplyTest, SwitchingOnMovingAndSwitchingOffTheServerTakeEffectOnApply) {
    const quint16 first = Port();
    EXPECT_TRUE(Refused(first));

    ApplyOptions([](COptions& page) { page.EnableTcpIp()->setChecked(true); });
    EXPECT_TRUE(runtime->RemoteServer().Listening());
    Client early(first);
    ASSERT_TRUE(early.LogIn("secret"));

    // A new port: the old one refuses, the new one serves, and the client logged in on the
    // old listener keeps its connection.
    const quint16 second = FreePort();
    ASSERT_NE(second, first);
    ApplyOptions([&](COptions& page) { page.Port()->setText(QString::number(second)); });
    EXPECT_TRUE(Refused(first));
    EXPECT_TRUE(Serves(second));
    EXPECT_FALSE(early.Closed());

    ApplyOptions([](COptions& page) { page.EnableTcpIp()->setChecked(false); });
    EXPECT_FALSE(runtime->RemoteServer().Listening());
    EXPECT_TRUE(Refused(second));
    EXPECT_TRUE(early.WaitClosed());
    EXPECT_TRUE(runtimeMessages.empty());
}

// A stored configuration open to anyone (remote access on, no password or the hash of an
// empty one) starts with the server off and says why; a password set later opens it.
TEST_F(NetworkApplyTest, RemoteAccessWithoutAPasswordStaysOffAndSaysWhy) {
    for (const std::string& stored : {std::string(), Hash("")}) {
        SCOPED_TRACE(stored);
        doc->Holders().options.enabletcpip = 1;
        doc->Holders().options.password = stored;
        runtimeMessages.clear();
        doc->GetHooks().startRemoteServer();  // as at start-up
        EXPECT_FALSE(runtime->RemoteServer().Listening());
        EXPECT_TRUE(Refused(Port()));
        EXPECT_EQ(runtimeMessages, std::vector<int>{remote::kMsgNoPassword});
    }
    doc->Holders().options.password = Hash("secret");
    runtime->ApplyNetworkSettings();
    EXPECT_TRUE(Serves(Port()));
    // Emptied while it runs (a hand-edited store applied): the server stops.
    runtimeMessages.clear();
    doc->Holders().options.password.clear();
    runtime->ApplyNetworkSettings();
    EXPECT_FALSE(runtime->RemoteServer().Listening());
    EXPECT_EQ(runtimeMessages, std::vector<int>{remote::kMsgNoPassword});
}

TEST_F(NetworkApplyTest, UnchangedRemoteSettingsLeaveLoggedInClientsConnected) {
    doc->Holders().options.enabletcpip = 1;
    doc->GetHooks().startRemoteServer();  // as at start-up
    Client client(Port());
    ASSERT_TRUE(client.LogIn("secret"));

    // Other values of the page change; the server is not touched.
    ApplyOptions([](COptions& page) {
        page.JumpToEnd()->setChecked(!page.JumpToEnd()->isChecked());
        page.Timespan()->SetText("7");
    });
    ApplyOptions([](COptions&) {});
    AddShown(1234567, "Still connected");
    EXPECT_TRUE(client.WaitFor("Still connected"));
    EXPECT_FALSE(client.Closed());
    EXPECT_EQ(runtime->RemoteServer().ConnectionCount(), 1u);

    // A new password ends the session logged in with the old one; it alone opens now.
    ApplyOptions([](COptions& page) {
        page.Password()->setText("other");
        emit page.Password()->textEdited("other");
    });
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_TRUE(runtime->RemoteServer().Listening());
    EXPECT_TRUE(Serves(Port(), "other"));
    EXPECT_TRUE(runtimeMessages.empty());
}

TEST_F(NetworkApplyTest, APortInUseIsReportedAndANewPortRetries) {
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::Any, 0));
    ApplyOptions([&](COptions& page) {
        page.EnableTcpIp()->setChecked(true);
        page.Port()->setText(QString::number(occupant.serverPort()));
    });
    EXPECT_EQ(runtimeMessages, std::vector<int>{remote::kMsgPortInUse});
    EXPECT_FALSE(runtime->RemoteServer().Listening());

    // Applying the page again without a new port does not try (and report) once more.
    ApplyOptions([](COptions& page) { page.Timespan()->SetText("9"); });
    EXPECT_EQ(runtimeMessages.size(), 1u);

    const quint16 free = FreePort();
    ApplyOptions([&](COptions& page) { page.Port()->setText(QString::number(free)); });
    EXPECT_TRUE(Serves(free));
    EXPECT_EQ(runtimeMessages.size(), 1u);
}

TEST_F(NetworkApplyTest, TheMqttOutputStartsAndStopsOnApply) {
    if (test::MosquittoBroker::Program().empty())
        GTEST_SKIP() << "the mosquitto broker is not installed (scripts/setup.sh --tests)";
    test::TempDir brokerDir;
    test::MosquittoBroker broker(brokerDir.Path());
    std::string error;
    ASSERT_TRUE(broker.Start(error)) << error;
    test::MqttSubscriber sub(broker.Port(), "varlo/#");
    ASSERT_TRUE(sub.Connect(error)) << error;
    runtime->SetMqttReport([](const MqttReport&) {});
    runtime->SetMqttDrain(std::chrono::milliseconds(200));

    ApplyOptions([&](COptions& page) {
        const COptions::MqttControls& m = page.Mqtt();
        m.enable->setChecked(true);
        m.host->setText(QStringLiteral("127.0.0.1"));
        m.port->setText(QString::number(broker.Port()));
        m.user->setText(QString::fromUtf8(test::kBrokerUser));
        m.password->setText(QString::fromUtf8(test::kBrokerPassword));
        emit m.password->textEdited(m.password->text());
        m.station->setText(QStringLiteral("north"));
    });
    EXPECT_TRUE(runtime->Mqtt().Running()) << runtime->MqttError();
    AddShown(1234567, "Published at once");
    EXPECT_TRUE(sub.WaitUntil([](const std::vector<test::MqttMessage>& all) {
        for (const test::MqttMessage& m : all) {
            if (m.topic == "varlo/north/calls" &&
                m.payload.find("Published at once") != std::string::npos)
                return true;
        }
        return false;
    }));

    ApplyOptions([](COptions& page) { page.Mqtt().enable->setChecked(false); });
    EXPECT_FALSE(runtime->Mqtt().Running());
}

}  // namespace
}  // namespace varlo
