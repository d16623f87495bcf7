// Logging in over real TCP: banner, right and wrong passwords, the pause after a wrong one,
// line ends, "help" and "quit", and the longest line.
#include <QElapsedTimer>

#include "password_hash.h"
#include "remote_fixture.h"

namespace varlo::test {
namespace {

const std::string kAccepted(remote::kAccepted);
const std::string kHelp(remote::kHelp);
// A refused login gets two texts in a row, the not-accepted verdict and then the disconnect
// notice, and nothing else.
const std::string kRejected =
    std::string(remote::kNotAccepted) + std::string(remote::kDisconnecting);

TEST_F(RemoteServerTest, BannerThenPrompt) {
    StartServer(SecretHash());
    Client c(Port());
    ASSERT_TRUE(c.WaitFor("Password: "));
    // The prompt carries no line end, so the client types on the same line.
    EXPECT_EQ(c.received, "Varlo 2.16 Remote Access Interface\r\n\r\nPassword: ");
}

TEST_F(RemoteServerTest, RightPasswordWithCrLfIsAcceptedOnceAndTheEmptyLineIgnored) {
    StartServer(SecretHash());
    Client c(Port());
    ASSERT_TRUE(c.WaitFor("Password: "));
    // The "\r" ends the password and the "\n" then forms an empty line, which must add nothing;
    // the received text is exactly banner, accepted, one help text.
    c.Send("secret\r\n");
    c.Send("help\r\n");
    ASSERT_TRUE(c.WaitFor(kHelp)) << c.received;
    EXPECT_EQ(c.received, Banner() + kAccepted + kHelp);
    EXPECT_TRUE(server->Connections().at(0)->LoggedIn());
}

TEST_F(RemoteServerTest, PasswordAndCommandsInOnePacket) {
    // The lines after the password wait while it is checked, then count as commands.
    StartServer(SecretHash());
    Client c(Port());
    // One send holds the password, a command in upper case and "quit"; the connection must end
    // with just the accepted and help texts.
    c.Send("secret\nHELP\nquit\n");
    ASSERT_TRUE(c.WaitClosed());
    EXPECT_EQ(c.received, Banner() + kAccepted + kHelp);
}

struct PasswordCase {
    const char* name;
    const char* attempt;
    bool accepted;
};

TEST_F(RemoteServerTest, OnlyTheExactPasswordIsAccepted) {
    // Only a "\r" or "\n" ends the line; letter case, blanks and a shorter prefix all make a
    // different password, and an empty line is wrong when a password is set. Each case uses a new
    // client since a connection gets one attempt.
    const PasswordCase cases[] = {
        {"exact", "secret\r", true},
        {"lf", "secret\n", true},
        {"case", "Secret\r", false},
        {"trailing blank", "secret \r", false},
        {"leading blank", " secret\r", false},
        {"prefix", "secre\r", false},
        {"empty", "\r", false},
    };
    StartServer(SecretHash());
    for (const auto& pc : cases) {
        Client c(Port());
        ASSERT_TRUE(c.WaitFor("Password: ")) << pc.name;
        c.Send(pc.attempt);
        if (pc.accepted) {
            EXPECT_TRUE(c.WaitFor(kAccepted)) << pc.name;
        } else {
            EXPECT_TRUE(c.WaitClosed()) << pc.name;
            EXPECT_EQ(c.received, Banner() + kRejected) << pc.name;
        }
    }
}

TEST_F(RemoteServerTest, ZeroByteEndsThePasswordText) {
    StartServer(SecretHash());
    Client c(Port());
    // The length 12 keeps the zero byte inside the string; the server drops everything from it up
    // to the "\r", leaving "secret".
    c.Send(std::string("secret\0junk\r", 12));
    EXPECT_TRUE(c.WaitFor(kAccepted));
}

TEST_F(RemoteServerTest, WrongPasswordAnswersAfterOneSecondWithoutHoldingUpOthers) {
    // A plain-text setting keeps the check itself instant, so only the pause is measured.
    RemoteServerOptions options;  // the real one-second pause
    // Plain "secret" is the stored setting here, with the default options rather than the
    // fixture's fast ones.
    StartServer("secret", options);
    Client wrong(Port());
    ASSERT_TRUE(wrong.WaitFor("Password: "));
    QElapsedTimer sinceAttempt;
    wrong.Send("guess\r");
    sinceAttempt.start();

    // Meanwhile a client from another address logs in and is served (one from the same
    // address would wait for the pause too).
    Client other(Port(), QHostAddress("127.0.0.2"));
    ASSERT_TRUE(other.LogIn("secret"));
    other.Send("help\r");
    ASSERT_TRUE(other.WaitFor(kHelp));
    source.Add("during the pause", true);
    ASSERT_TRUE(other.WaitFor("during the pause"));
    const qint64 otherServedAt = sinceAttempt.elapsed();

    ASSERT_TRUE(wrong.WaitClosed());
    const qint64 answeredAt = sinceAttempt.elapsed();
    EXPECT_EQ(wrong.received, Banner() + kRejected);
    // The refusal comes at least 1000 ms after the attempt, yet the other client was fully served
    // before it, and exactly one refused login is counted.
    EXPECT_GE(answeredAt, 1000);
    EXPECT_LT(otherServedAt, answeredAt);
    EXPECT_EQ(server->Counters().loginsRefused, 1u);
}

TEST_F(RemoteServerTest, PasswordCheckRunsWhileOthersAreServed) {
    StartServer(SecretHash());
    Client first(Port());
    ASSERT_TRUE(first.LogIn("secret"));
    Client second(Port());
    ASSERT_TRUE(second.WaitFor("Password: "));
    second.Send("secret\r");
    // Waiting until a check is pending makes sure the hash check of `second` has begun before
    // `first` asks for help.
    ASSERT_TRUE(WaitUntil([&] { return server->PendingChecks() > 0; }));
    first.Send("help\r");
    ASSERT_TRUE(first.WaitFor(kHelp));
    // The answer came while the hash was still being checked.
    EXPECT_GT(server->PendingChecks(), 0);
    EXPECT_TRUE(second.WaitFor(kAccepted));
}

TEST_F(RemoteServerTest, OneAttemptPerConnectionAndAFreshOneOnTheNext) {
    StartServer(SecretHash());
    Client first(Port());
    ASSERT_TRUE(first.WaitFor("Password: "));
    // The second line would be right, but the connection has had its attempt.
    first.Send("wrong\rsecret\r");
    ASSERT_TRUE(first.WaitClosed());
    EXPECT_EQ(first.received, Banner() + kRejected);

    Client second(Port());
    ASSERT_TRUE(second.WaitFor("Password: "));
    // The next connection starts clean, showing only the banner.
    EXPECT_EQ(second.received, Banner());
    EXPECT_TRUE(second.LogIn("secret"));
}

TEST_F(RemoteServerTest, EmptyPasswordLogsInWithJustALineEnd) {
    // An empty stored password accepts any of the three line ends; in the "\r\n" case the "\n"
    // becomes an empty line, which is ignored after login.
    StartServer("");
    for (const char* end : {"\r", "\n", "\r\n"}) {
        Client c(Port());
        ASSERT_TRUE(c.WaitFor("Password: "));
        c.Send(end);
        c.Send("help\r");
        // The first byte, 13 or 10, names the failing case.
        ASSERT_TRUE(c.WaitFor(kHelp)) << int(end[0]);
        EXPECT_EQ(c.received, Banner() + kAccepted + kHelp);
    }
    Client other(Port());
    ASSERT_TRUE(other.WaitFor("Password: "));
    // With an empty password set, any text at all is refused.
    other.Send("x\r");
    ASSERT_TRUE(other.WaitClosed());
    EXPECT_EQ(other.received, Banner() + kRejected);
}

TEST_F(RemoteServerTest, HashedEmptyPasswordLogsInWithJustALineEnd) {
    StartServer(HashPassword("").value());
    Client c(Port());
    ASSERT_TRUE(c.LogIn(""));
}

TEST_F(RemoteServerTest, OldPlainTextPasswordStillLogsIn) {
    StartServer("legacy");
    Client c(Port());
    ASSERT_TRUE(c.LogIn("legacy"));
}

TEST_F(RemoteServerTest, ChangedPasswordAppliesToTheNextLogin) {
    StartServer(SecretHash());
    Client before(Port());
    ASSERT_TRUE(before.LogIn("secret"));
    // The new setting is read at the next login; the client already logged in keeps being served.
    source.password = HashPassword("changed").value();
    Client after(Port());
    ASSERT_TRUE(after.LogIn("changed"));
    before.Send("help\r");
    EXPECT_TRUE(before.WaitFor(kHelp));
}

TEST_F(RemoteServerTest, HelpInAnyLetterCaseButNotWithABlank) {
    const struct {
        const char* line;
        bool answered;
    } cases[] = {{"help", true},   {"HELP", true},     {"Help", true},   {"hElP", true},
                 {"help ", false}, {" help", false},   {"helpx", false}, {"hel", false},
                 {"", false},      {"anything", false}};
    StartServer(SecretHash());
    Client c(Port());
    ASSERT_TRUE(c.LogIn("secret"));
    for (const auto& hc : cases) {
        c.received.clear();
        // A plain "help" after each case marks the end of its answer.
        c.Send(std::string(hc.line) + "\r" + "help\r");
        // Answered lines give two help texts, unanswered ones give one; Spin(20) then lets any
        // extra reply arrive before the exact comparison.
        ASSERT_TRUE(c.WaitFor(kHelp, hc.answered ? 2 : 1)) << hc.line;
        Spin(20);
        EXPECT_EQ(c.received, hc.answered ? kHelp + kHelp : kHelp) << hc.line;
    }
}

TEST_F(RemoteServerTest, QuitInAnyLetterCaseCloses) {
    StartServer(SecretHash());
    for (const char* quit : {"quit", "QUIT", "Quit"}) {
        Client c(Port());
        ASSERT_TRUE(c.LogIn("secret"));
        c.Send(std::string(quit) + "\r");
        EXPECT_TRUE(c.WaitClosed()) << quit;
    }
    EXPECT_TRUE(WaitUntil([&] { return server->ConnectionCount() == 0; }));
}

TEST_F(RemoteServerTest, CommandsBeforeLoginAreTakenAsThePassword) {
    StartServer(SecretHash());
    Client c(Port());
    ASSERT_TRUE(c.WaitFor("Password: "));
    // Before login "help" is taken as a wrong password, so the connection is refused and closed.
    c.Send("help\r");
    ASSERT_TRUE(c.WaitClosed());
    EXPECT_EQ(c.received, Banner() + kRejected);
}

TEST_F(RemoteServerTest, PasswordQuitLogsInAndClosesAtOnce) {
    StartServer(HashPassword("quit").value());
    Client c(Port());
    ASSERT_TRUE(c.WaitFor("Password: "));
    // Here "quit" is the password; the connection gets the accepted text and then closes with no
    // further reply.
    c.Send("quit\r\n");
    ASSERT_TRUE(c.WaitClosed());
    EXPECT_EQ(c.received, Banner() + kAccepted);
}

TEST_F(RemoteServerTest, LineOf10240CharactersCountsAsItsFirst10239) {
    // A line keeps at most 10,239 characters, so this password fills a line exactly.
    const std::string password(10239, 'p');
    StartServer(HashPassword(password).value());
    Client c(Port());
    ASSERT_TRUE(c.WaitFor("Password: "));
    // The 10,240th character ('X') is lost, so "help" stands on a line of its own.
    c.Send(password + "X" + "help\r");
    ASSERT_TRUE(c.WaitFor(kHelp));
    EXPECT_EQ(c.received, Banner() + kAccepted + kHelp);
}

TEST_F(RemoteServerTest, LongLinesWhileLoggedInAreIgnored) {
    StartServer(SecretHash());
    Client c(Port());
    ASSERT_TRUE(c.LogIn("secret"));
    // Clearing after login limits the exact comparison to what the flood produces: one help reply.
    c.received.clear();
    // A megabyte without a line end: ignored lines of 10,239 characters, then "help".
    c.Send(std::string(1 << 20, 'h') + "\rhelp\r");
    ASSERT_TRUE(c.WaitFor(kHelp));
    EXPECT_EQ(c.received, kHelp);
}

TEST_F(RemoteServerTest, NothingIsSentBeforeLogin) {
    StartServer(SecretHash());
    // This record exists before the client connects, but must not reach it until login; 300 ms of
    // waiting shows nothing beyond the banner.
    source.Add("early", true);
    Client c(Port());
    ASSERT_TRUE(c.WaitFor("Password: "));
    Spin(300);
    EXPECT_EQ(c.received, Banner());
    ASSERT_TRUE(c.LogIn("secret"));
    EXPECT_TRUE(c.WaitFor("early"));
}

}  // namespace
}  // namespace varlo::test
