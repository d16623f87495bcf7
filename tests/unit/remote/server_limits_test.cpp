// The server against hostile clients: a deadline for logging in, caps on connections that
// have not logged in (in all and per address) and on all connections, a pause that grows
// per address with each wrong password, and checks of one address queued behind each
// other so that a flood does not hold up a good client from elsewhere.
#include <QElapsedTimer>
#include <memory>
#include <vector>

#include "login_gate.h"
#include "password_hash.h"
#include "remote_fixture.h"

namespace varlo::test {
namespace {

const std::string kPrompt(remote::kPrompt);
const std::string kRejected =
    std::string(remote::kNotAccepted) + std::string(remote::kDisconnecting);

TEST_F(RemoteServerTest, ClientsThatDoNotLogInInTimeAreClosed) {
    RemoteServerOptions options = FastOptions();
    options.loginTimeoutMs = 300;
    StartServer("secret", options);
    RawClient silent(Port());
    RawClient drip(Port());
    Client good(Port());
    ASSERT_TRUE(good.LogIn("secret"));
    // One byte every 50 ms never completes a line.
    ASSERT_TRUE(WaitUntil(
        [&] {
            drip.Send("x");
            Spin(50);
            return silent.ClosedByServer() && drip.ClosedByServer();
        },
        20000));
    EXPECT_EQ(server->Counters().loginTimeouts, 2u);
    // A logged-in client has no deadline.
    source.Add("still served", true);
    EXPECT_TRUE(good.WaitFor("still served"));
    EXPECT_FALSE(good.Closed());
}

TEST_F(RemoteServerTest, CapsOnConnectionsNotLoggedInAndOnAll) {
    RemoteServerOptions options = FastOptions();
    options.maxPendingLoginsPerAddress = 2;
    options.maxPendingLogins = 3;
    options.maxConnections = 5;
    StartServer("secret", options);
    std::vector<std::unique_ptr<RawClient>> idle;
    idle.push_back(std::make_unique<RawClient>(Port(), 4096, "127.0.0.1"));
    idle.push_back(std::make_unique<RawClient>(Port(), 4096, "127.0.0.1"));
    for (auto& c : idle)
        ASSERT_TRUE(c->WaitFor(kPrompt));
    // A third idle one from the same address is turned away at once...
    RawClient third(Port(), 4096, "127.0.0.1");
    ASSERT_TRUE(WaitUntil([&] { return third.ClosedByServer(); }));
    EXPECT_EQ(third.received, "");
    // ...another address still gets in, up to the cap of all that have not logged in.
    idle.push_back(std::make_unique<RawClient>(Port(), 4096, "127.0.0.2"));
    ASSERT_TRUE(idle.back()->WaitFor(kPrompt));
    // At the cap a newcomer displaces the oldest waiting login of the busiest address...
    RawClient fourth(Port(), 4096, "127.0.0.3");
    ASSERT_TRUE(fourth.WaitFor(kPrompt));
    ASSERT_TRUE(WaitUntil([&] { return idle[0]->ClosedByServer(); }));
    EXPECT_FALSE(idle[1]->ClosedByServer());
    EXPECT_EQ(server->Counters().displaced, 1u);
    // ...and with every address holding one, the next is turned away.
    RawClient fifth(Port(), 4096, "127.0.0.6");
    ASSERT_TRUE(WaitUntil([&] { return fifth.ClosedByServer(); }));
    EXPECT_EQ(fifth.received, "");
    EXPECT_EQ(server->Counters().refused, 2u);
    // Logging in frees a place; logged-in clients count only against the cap on all.
    idle.pop_back();
    ASSERT_TRUE(WaitUntil([&] { return server->ConnectionCount() == 2; }));
    Client a(Port(), QHostAddress("127.0.0.4"));
    ASSERT_TRUE(a.LogIn("secret"));
    Client b(Port(), QHostAddress("127.0.0.4"));
    ASSERT_TRUE(b.LogIn("secret"));
    Client c(Port(), QHostAddress("127.0.0.4"));
    ASSERT_TRUE(c.LogIn("secret"));
    EXPECT_EQ(server->ConnectionCount(), 5u);
    Client sixth(Port(), QHostAddress("127.0.0.5"));
    EXPECT_TRUE(sixth.WaitClosed());
    EXPECT_EQ(sixth.received, "");
    EXPECT_EQ(server->Counters().refused, 3u);
}

// IPv6 clients are counted by their /64, which one subscriber usually holds whole.
TEST(ClientNetwork, IPv4ByAddressIPv6ByPrefix) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"2001:db8::1", "2001:db8::ffff:2:3", true},
        {"2001:db8::1", "2001:db8:0:1::1", false},
        {"192.0.2.1", "192.0.2.2", false},
        {"::ffff:192.0.2.1", "192.0.2.1", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClientNetwork(ClientAddress(QHostAddress(c.a))) ==
                      ClientNetwork(ClientAddress(QHostAddress(c.b))),
                  c.same)
            << c.a << " " << c.b;
    }
}

TEST_F(RemoteServerTest, ThePauseGrowsPerAddressAndARightPasswordClearsIt) {
    RemoteServerOptions options = FastOptions();
    options.wrongPasswordPauseMs = 100;
    options.maxWrongPasswordPauseMs = 400;
    StartServer("secret", options);
    const QHostAddress attacker("127.0.0.6");
    for (int failure = 1; failure <= 4; ++failure) {
        SCOPED_TRACE(failure);
        Client c(Port(), attacker);
        ASSERT_TRUE(c.WaitFor(kPrompt));
        QElapsedTimer since;
        since.start();
        c.Send("guess\r");
        ASSERT_TRUE(c.WaitClosed());
        // 100, 200, 400, 400 ms: the pause before the answer and before the next check.
        EXPECT_GE(since.elapsed(), std::min(100 << (failure - 1), 400) - 5);
        EXPECT_EQ(c.received, Banner() + kRejected);
        EXPECT_EQ(server->Failures(attacker), failure);
    }
    // Another address is not slowed down.
    Client other(Port(), QHostAddress("127.0.0.7"));
    ASSERT_TRUE(other.LogIn("secret"));
    EXPECT_EQ(server->Failures(QHostAddress("127.0.0.7")), 0);
    // The right password from the attacker's address comes after the pause, and clears it.
    Client right(Port(), attacker);
    ASSERT_TRUE(right.LogIn("secret"));
    EXPECT_EQ(server->Failures(attacker), 0);
}

// Many wrong passwords against a real hash from one address, all sent at once: the checks of
// that address run one after the other, so a good client from elsewhere gets its verdict
// while most of the flood still waits.
TEST_F(RemoteServerTest, AFloodOfChecksFromOneAddressDoesNotHoldUpOthers) {
    RemoteServerOptions options = FastOptions();
    options.wrongPasswordPauseMs = 20;
    options.maxPendingLoginsPerAddress = 8;
    StartServer(SecretHash(), options);
    std::vector<std::unique_ptr<Client>> flood;
    for (int i = 0; i < 8; ++i) {
        flood.push_back(std::make_unique<Client>(Port(), QHostAddress("127.0.0.8")));
        ASSERT_TRUE(flood.back()->WaitFor(kPrompt));
    }
    for (auto& c : flood)
        c->Send("wrong\r");
    Client good(Port(), QHostAddress("127.0.0.9"));
    ASSERT_TRUE(good.LogIn("secret"));
    size_t answered = 0;
    for (auto& c : flood)
        answered += c->received.find(kRejected) != std::string::npos ? 1 : 0;
    EXPECT_LT(answered, 4u);
    // The flood is answered in the end, each one.
    for (auto& c : flood)
        EXPECT_TRUE(c->WaitClosed(60000));
    EXPECT_EQ(server->Failures(QHostAddress("127.0.0.8")), 8);
}

}  // namespace
}  // namespace varlo::test
