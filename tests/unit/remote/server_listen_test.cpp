// Starting and stopping the listener: port in use, other failures, restart, and ending the
// connections at shutdown.
#include <QTcpServer>

#include "remote_fixture.h"

namespace varlo::test {
namespace {

// A second server built straight from `source` tries the port a local QTcpServer already holds; it
// must fail, stay not listening, and report exactly one message, kMsgPortInUse, through its
// callback.
TEST_F(RemoteServerTest, PortInUseIsReportedAndTheProgramRunsOn) {
    QTcpServer occupant;
    // Port 0 lets the system pick a free port, and serverPort() then gives the number actually
    // taken.
    ASSERT_TRUE(occupant.listen(QHostAddress::Any, 0));
    source.port = occupant.serverPort();
    CRemoteServer second(source, [this](int id) { messages.push_back(id); });
    EXPECT_FALSE(second.StartRemoteServer());
    EXPECT_FALSE(second.Listening());
    EXPECT_EQ(messages, std::vector<int>{remote::kMsgPortInUse});
}

TEST_F(RemoteServerTest, PortOutOfRangeCannotBeOpened) {
    // Both values lie just outside 0..65535, one below and one above; each must give
    // kMsgPortNotOpened rather than kMsgPortInUse. The list is cleared on each pass so each port's
    // report is checked alone.
    for (int port : {-1, 65536}) {
        messages.clear();
        source.port = port;
        CRemoteServer s(source, [this](int id) { messages.push_back(id); });
        EXPECT_FALSE(s.StartRemoteServer());
        EXPECT_EQ(messages, std::vector<int>{remote::kMsgPortNotOpened}) << port;
    }
}

TEST_F(RemoteServerTest, StartReplacesARunningListener) {
    StartServer(SecretHash());
    Client before(Port());
    ASSERT_TRUE(before.LogIn("secret"));
    // Starting again while already listening succeeds with no message, the client taken by the old
    // listener still gets records, and a new client can log in.
    ASSERT_TRUE(server->StartRemoteServer());
    EXPECT_TRUE(server->Listening());
    EXPECT_TRUE(messages.empty());
    // Connections taken by the old listener go on.
    source.Add("still here", true);
    EXPECT_TRUE(before.WaitFor("still here"));
    Client after(Port());
    EXPECT_TRUE(after.LogIn("secret"));
}

TEST_F(RemoteServerTest, StopEndsListeningButNotOpenConnections) {
    StartServer(SecretHash());
    // The port is saved before stopping because the server reports 0 afterwards, so the refused
    // client needs the earlier number.
    const quint16 port = Port();
    Client open(port);
    ASSERT_TRUE(open.LogIn("secret"));
    server->StopRemoteServer();
    EXPECT_FALSE(server->Listening());
    EXPECT_EQ(server->Port(), 0);
    Client refused(port);
    EXPECT_TRUE(refused.WaitClosed());
    // The refused client gets not even the banner, while the connection opened before the stop
    // still receives new records.
    EXPECT_EQ(refused.received, "");
    source.Add("after stop", true);
    EXPECT_TRUE(open.WaitFor("after stop"));
}

TEST_F(RemoteServerTest, EndConnectionsClosesEveryClient) {
    StartServer(SecretHash());
    // Three clients in three states: logged in, waiting at the prompt, and with a password under
    // check.
    Client loggedIn(Port()), waiting(Port()), checking(Port());
    ASSERT_TRUE(loggedIn.LogIn("secret"));
    ASSERT_TRUE(waiting.WaitFor("Password: "));
    ASSERT_TRUE(checking.WaitFor("Password: "));
    checking.Send("secret\r");
    ASSERT_TRUE(WaitUntil([&] { return server->PendingChecks() > 0; }));
    // The connection count must be 0 right after the call, not after the clients close.
    server->EndConnections();
    EXPECT_EQ(server->ConnectionCount(), 0u);
    EXPECT_TRUE(loggedIn.WaitClosed());
    EXPECT_TRUE(waiting.WaitClosed());
    EXPECT_TRUE(checking.WaitClosed());
    // The check of the ended connection delivers nothing to anyone.
    EXPECT_TRUE(WaitUntil([&] { return server->PendingChecks() == 0; }));
    // Gives any late reply time to arrive; the checked client must hold only the banner, never the
    // accepted text.
    Spin(50);
    EXPECT_EQ(checking.received, Banner());
}

TEST_F(RemoteServerTest, ServerDestroyedWithConnectionsOpen) {
    StartServer(SecretHash());
    Client c(Port());
    ASSERT_TRUE(c.LogIn("secret"));
    Client checking(Port());
    ASSERT_TRUE(checking.WaitFor("Password: "));
    checking.Send("secret\r");
    // Destroying the server while one client is logged in and another has just sent its password
    // must close both.
    server.reset();
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_TRUE(checking.WaitClosed());
}

}  // namespace
}  // namespace varlo::test
