// The single-instance socket's trust in its peer: the user-id check reads the credentials
// the system gives a local socket, and requests pass only between ends that see each other
// as the expected user. A peer of another user cannot be made without privileges, so an end
// that expects another user id stands for it. Offscreen, main thread.
#include "single_instance.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

namespace varlo {

class SingleInstanceTest : public QObject {
    Q_OBJECT

    struct Heard {
        QList<int> commands;
        QStringList opens;
    };
    static void Listen(SingleInstance& instance, Heard& heard) {
        QObject::connect(&instance, &SingleInstance::commandReceived,
                         [&heard](int id) { heard.commands << id; });
        QObject::connect(&instance, &SingleInstance::openRequested,
                         [&heard](const QString& path) { heard.opens << path; });
    }

  private slots:
    void peerCheckReadsTheSocketsCredentials() {
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        QVERIFY(PeerIsUser(pair[0], ::getuid()));
        QVERIFY(PeerIsUser(pair[1], ::getuid()));
        QVERIFY(!PeerIsUser(pair[0], ::getuid() + 1));
        ::close(pair[0]);
        ::close(pair[1]);
        // No local socket: no credentials, no trust.
        int pipeEnds[2];
        QCOMPARE(::pipe(pipeEnds), 0);
        QVERIFY(!PeerIsUser(pipeEnds[0], ::getuid()));
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        QVERIFY(!PeerIsUser(-1, ::getuid()));
        const int inet = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(!PeerIsUser(inet, ::getuid()));
        ::close(inet);
    }

    // A running instance takes requests only from its expected user, and a later start
    // hands over only to one: otherwise nothing (no command, no file name) passes.
    void requestsPassOnlyBetweenTheExpectedUser() {
        QTemporaryDir dir;
        const QString name = dir.path() + "/Brenmoor";
        const struct {
            const char* what;
            bool runningTrustsPeer;
            bool laterTrustsPeer;
        } cases[] = {
            {"same user", true, true},
            {"the running one sees another user", false, true},
            {"the later one sees another user", true, false},
        };
        for (const auto& c : cases) {
            SingleInstance running(name);
            if (!c.runningTrustsPeer)
                running.SetExpectedUser(::getuid() + 1);
            Heard heard;
            Listen(running, heard);
            QCOMPARE(running.Claim(1308), SingleInstance::Result::kFirst);
            {
                SingleInstance later(name);
                if (!c.laterTrustsPeer)
                    later.SetExpectedUser(::getuid() + 1);
                const SingleInstance::Result result = later.Claim(1308, dir.path() + "/a.kvx");
                // One that will not hand over never reports that it did.
                if (!c.laterTrustsPeer)
                    QVERIFY2(result != SingleInstance::Result::kHandedOver, c.what);
            }
            QTest::qWait(300);
            if (c.runningTrustsPeer && c.laterTrustsPeer) {
                QCOMPARE(heard.commands, QList<int>{1308});
                QCOMPARE(heard.opens, QStringList{dir.path() + "/a.kvx"});
            } else {
                QVERIFY2(heard.commands.isEmpty() && heard.opens.isEmpty(), c.what);
            }
        }
    }
};

}  // namespace varlo

QTEST_MAIN(varlo::SingleInstanceTest)
#include "single_instance_test.moc"
