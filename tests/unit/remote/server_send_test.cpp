// Record lines over real TCP: every shown record once to every client, filtered and
// undecided records, later clients, a new list, front cuts, line texts, long lists, and
// clients that vanish or never read.
#include <sys/socket.h>

#include "remote_fixture.h"

namespace varlo::test {
namespace {

const std::string kAccepted(remote::kAccepted);
const std::string kHelp(remote::kHelp);

class RemoteSendTest : public RemoteServerTest {
  protected:
    // Adds `n` records; every third one is filtered out. Returns the lines a client must get.
    std::string AddMixed(int n, const std::string& prefix, size_t textSize = 0) {
        std::string expected;
        for (int i = 0; i < n; ++i) {
            std::string text = prefix + std::to_string(i);
            if (text.size() < textSize)
                text += std::string(textSize - text.size(), '.');
            const bool shown = i % 3 != 2;
            const uint64_t p = source.Add(text, shown);
            if (shown)
                expected += source.LineOf(p);
        }
        return expected;
    }
    // Waits until `c` has received everything after its login and checks nothing else came.
    void ExpectStream(Client& c, const std::string& lines) {
        const std::string want = Banner() + kAccepted + lines;
        ASSERT_TRUE(WaitUntil([&] { return c.received.size() >= want.size(); }))
            << c.received.size() << " of " << want.size();
        Spin(250);  // two more send passes must add nothing
        EXPECT_TRUE(c.received == want);
    }
};

TEST_F(RemoteSendTest, SeveralClientsEachGetEveryShownRecordOnce) {
    StartServer(SecretHash());
    Client a(Port()), b(Port()), c(Port());
    ASSERT_TRUE(a.LogIn("secret") && b.LogIn("secret") && c.LogIn("secret"));
    std::string expected;
    for (int batch = 0; batch < 4; ++batch) {
        expected += AddMixed(9, "batch" + std::to_string(batch) + " #");
        Spin(30);
    }
    ExpectStream(a, expected);
    ExpectStream(b, expected);
    ExpectStream(c, expected);
    EXPECT_EQ(a.received.find("#2"), std::string::npos);  // filtered records
}

TEST_F(RemoteSendTest, LaterClientGetsTheWholeCurrentListFirst) {
    StartServer(SecretHash());
    std::string expected = AddMixed(20, "old ");
    Client c(Port());
    ASSERT_TRUE(c.LogIn("secret"));
    ASSERT_TRUE(c.WaitFor("old 19"));
    expected += AddMixed(2, "new ");
    ExpectStream(c, expected);
}

TEST_F(RemoteSendTest, NewListIsSentFromTheStart) {
    StartServer(SecretHash());
    Client c(Port());
    ASSERT_TRUE(c.LogIn("secret"));
    std::string expected = AddMixed(3, "first list ");
    ASSERT_TRUE(c.WaitFor("first list 1"));
    source.list.Clear();
    expected += AddMixed(5, "second list ");
    ExpectStream(c, expected);
}

TEST_F(RemoteSendTest, UndecidedRecordWaitsForTheDispatch) {
    StartServer(SecretHash());
    Client c(Port());
    ASSERT_TRUE(c.LogIn("secret"));
    const uint64_t held = source.AddUndecided("held back");
    const uint64_t dropped = source.AddUndecided("filtered later");
    for (int i = 0; i < 3; ++i)
        Connection(0)->SendPending();
    c.Send("help\r");
    ASSERT_TRUE(c.WaitFor(kHelp));
    EXPECT_EQ(c.received, Banner() + kAccepted + kHelp);

    source.list.AtPosition(held)->shown = 1;
    source.list.AtPosition(dropped)->shown = 0;
    source.dispatched = source.list.EndPosition();
    ExpectStream(c, kHelp + source.LineOf(held));
}

TEST_F(RemoteSendTest, FrontCutWhileConnectedLosesNothing) {
    StartServer(SecretHash());
    source.list.SetCut(1, 5);
    Client c(Port());
    ASSERT_TRUE(c.LogIn("secret"));
    std::string expected;
    for (int i = 0; i < 12; ++i) {
        const std::string text = "cut " + std::to_string(i) + ";";
        expected += source.LineOf(source.Add(text, true));
        ASSERT_TRUE(c.WaitFor(text));
    }
    EXPECT_EQ(source.list.Count(), 5u);
    ExpectStream(c, expected);
}

TEST_F(RemoteSendTest, RecordTextIsSentAsItIs) {
    StartServer(SecretHash());
    source.aliases[42] = "Fire Brigade";
    Client c(Port());
    ASSERT_TRUE(c.LogIn("secret"));
    const std::string text = "50%d %s %% %n \x80\xe4\xff";
    const uint64_t p = source.Add(text, true, 42);
    const std::string line = source.LineOf(p);
    ExpectStream(c, line);
    EXPECT_NE(line.find("\t0000042\tFire Brigade\t3 (Alpha)\t" + text + "\r\n"), std::string::npos);
}

TEST_F(RemoteSendTest, OverlongLineIsCutButKeepsItsEnd) {
    StartServer(SecretHash());
    Client c(Port());
    ASSERT_TRUE(c.LogIn("secret"));
    const uint64_t p = source.Add(std::string(20000, 'z'), true);
    const std::string full = source.LineOf(p);
    ExpectStream(c, full.substr(0, 10237) + "\r\n");
    EXPECT_EQ(server->Counters().linesCut, 1u);
}

TEST_F(RemoteSendTest, LongListArrivesCompleteInSlices) {
    StartServer(SecretHash());
    const std::string expected = AddMixed(30000, "bulk ", 60);
    ASSERT_GT(expected.size(), 4 * RemoteServerOptions().sendBufferLimit);
    Client c(Port());
    ASSERT_TRUE(c.LogIn("secret"));
    ExpectStream(c, expected);
    EXPECT_EQ(server->Counters().linesDropped, 0u);
}

TEST_F(RemoteSendTest, ClientVanishingMidStreamLeavesOthersWhole) {
    StartServer(SecretHash());
    RawClient vanishing(Port());
    ASSERT_TRUE(WaitUntil([&] { return server->ConnectionCount() == 1; }));
    Client steady(Port());
    vanishing.Send("secret\r");
    ASSERT_TRUE(vanishing.WaitFor(kAccepted));
    ASSERT_TRUE(steady.LogIn("secret"));

    std::string expected;
    for (int batch = 0; batch < 20; ++batch) {
        expected += AddMixed(150, "stream " + std::to_string(batch) + "/", 500);
        Spin(5);
        if (batch == 5) {
            ASSERT_TRUE(vanishing.WaitFor("stream 1/"));
            vanishing.Reset();
        }
    }
    ExpectStream(steady, expected);
    EXPECT_TRUE(WaitUntil([&] { return server->ConnectionCount() == 1; }));
    Client next(Port());
    EXPECT_TRUE(next.LogIn("secret"));
}

TEST_F(RemoteSendTest, ClientThatNeverReadsLosesLinesNotMemory) {
    RemoteServerOptions options = FastOptions();
    options.sendBufferLimit = 32 * 1024;
    options.stallMs = 1000;
    StartServer(SecretHash(), options);
    RawClient idle(Port(), 4096);
    ASSERT_TRUE(WaitUntil([&] { return server->ConnectionCount() == 1; }));
    Client steady(Port());
    idle.Send("secret\r");
    ASSERT_TRUE(idle.WaitFor(kAccepted));
    ASSERT_TRUE(steady.LogIn("secret"));
    CSmartSocket* idleConnection = Connection(0);

    std::string expected;
    int64_t mostQueued = 0;
    for (int batch = 0; batch < 40; ++batch) {
        expected += AddMixed(100, "flood " + std::to_string(batch) + "/", 1000);
        WaitUntil(
            [&] {
                mostQueued = std::max(mostQueued, idleConnection->BytesQueued());
                return false;
            },
            50);
    }
    ExpectStream(steady, expected);
    EXPECT_LE(mostQueued, int64_t(options.sendBufferLimit));
    EXPECT_GT(mostQueued, 0);
    EXPECT_GT(idleConnection->LinesDropped(), 0u);
    EXPECT_EQ(Connection(1)->LinesDropped(), 0u);
    // It is still connected; once it reads again it gets new lines. What it got is whole
    // lines of the stream, in order, with gaps.
    ASSERT_TRUE(WaitUntil([&] {
        idle.ReadAvailable();
        return idleConnection->BytesQueued() == 0;
    }));
    source.Add("after the flood", true);
    ASSERT_TRUE(idle.WaitFor("after the flood"));
    const std::string head = Banner() + kAccepted;
    ASSERT_EQ(idle.received.compare(0, head.size(), head), 0);
    size_t searchFrom = 0;
    size_t lines = 0;
    for (size_t at = head.size(); at < idle.received.size();) {
        const size_t end = idle.received.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = idle.received.substr(at, end + 2 - at);
        at = end + 2;
        if (line.find("after the flood") != std::string::npos)
            break;
        const size_t found = expected.find(line, searchFrom);
        ASSERT_NE(found, std::string::npos) << "line " << lines;
        searchFrom = found + line.size();
        ++lines;
    }
    EXPECT_GT(lines, 0u);
}

// Ending the sending direction (shutdown(SHUT_WR), `nc -N`) right after the password: the
// client still gets its verdict, and once logged in it keeps getting lines until it closes.
// Before its password is complete it can never log in and is closed.
TEST_F(RemoteSendTest, ClientThatStopsSendingKeepsListeningOnceLoggedIn) {
    struct Case {
        const char* name;
        std::string stored;  // the hashed form is checked off the main thread
        std::string sent;    // before the half-close
        bool loggedIn;
        std::string verdict;  // text the client must get before anything else happens
    };
    const std::string banner = Banner();
    const Case cases[] = {
        {"hashed password", SecretHash(), "secret\r", true, kAccepted},
        {"plain password", "secret", "secret\n", true, kAccepted},
        {"password and help", SecretHash(), "secret\rhelp\r", true, kHelp},
        {"wrong password", SecretHash(), "wrong\r", false, std::string(remote::kNotAccepted)},
        {"half a password", SecretHash(), "secr", false, banner},
        {"nothing", SecretHash(), "", false, banner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartServer(c.stored);
        RawClient client(Port());
        ASSERT_TRUE(WaitUntil([&] { return server->ConnectionCount() == 1; }));
        client.Send(c.sent);
        client.ShutdownWrite();
        ASSERT_TRUE(client.WaitFor(c.verdict)) << client.received;
        if (!c.loggedIn) {
            EXPECT_TRUE(WaitUntil([&] { return client.ClosedByServer(); }));
            EXPECT_TRUE(WaitUntil([&] { return server->ConnectionCount() == 0; }));
            EXPECT_EQ(client.received.find(kAccepted), std::string::npos);
            continue;
        }
        Spin(300);  // three send passes with the client's input ended
        ASSERT_EQ(server->ConnectionCount(), 1u);
        const uint64_t first = source.Add("first call after the half-close", true);
        ASSERT_TRUE(client.WaitFor(source.LineOf(first)));
        const uint64_t second = source.Add("second call", true);
        ASSERT_TRUE(client.WaitFor(source.LineOf(second)));
        EXPECT_FALSE(client.ClosedByServer());
        // Once it closes for good, the next lines find it gone.
        client.Close();
        for (int i = 0; i < 20 && server->ConnectionCount() != 0; ++i) {
            source.Add("after the close " + std::to_string(i), true);
            WaitUntil([&] { return server->ConnectionCount() == 0; }, 200);
        }
        EXPECT_EQ(server->ConnectionCount(), 0u);
    }
}

// A client that only listens is read no more, so its going away shows only as the socket's
// error: a reset is noticed while no line is sent (a closed client is noticed at the next
// line, or by the keep-alive probes on a quiet channel).
TEST_F(RemoteSendTest, AListeningClientThatResetsIsNoticedWithoutTraffic) {
    StartServer(SecretHash());
    RawClient client(Port());
    client.Send("secret\r");
    client.ShutdownWrite();
    ASSERT_TRUE(client.WaitFor(kAccepted));
    Spin(200);
    ASSERT_EQ(server->ConnectionCount(), 1u);
    client.Reset();
    EXPECT_TRUE(WaitUntil([&] { return server->ConnectionCount() == 0; }, 2000));
}

}  // namespace
}  // namespace varlo::test
