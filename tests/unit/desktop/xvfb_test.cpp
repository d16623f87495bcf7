// The whole program on a real X display (run under xvfb-run): varlo started with --replay on
// a recording of three real calls and the remote server on, a client on 127.0.0.1 that logs
// in and receives every call, a second start that ends at once, screenshots in English and
// German, and SIGTERM ending the program through its shutdown order (list and settings
// saved).
#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

#include "xvfb_support.h"

namespace {

const QString kSamples = QStringLiteral(VARLO_SHARED_DIR "/samples/real");
const QString kProgram = QStringLiteral(VARLO_PROGRAM);
const QString kShots = QStringLiteral(VARLO_SCREENSHOT_DIR);

// Appends a mono 16-bit recording to `samples`; its rate must be `rate`.
bool AppendRecording(const QString& path, int rate, std::vector<short>& samples) {
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (f == nullptr || info.samplerate != rate || info.channels != 1) {
        if (f != nullptr)
            sf_close(f);
        return false;
    }
    std::vector<short> buf(static_cast<size_t>(info.frames));
    sf_readf_short(f, buf.data(), info.frames);
    sf_close(f);
    samples.insert(samples.end(), buf.begin(), buf.end());
    return true;
}

}  // namespace

class XvfbTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir;
    QString recording;

    QProcessEnvironment Environment(const QString& lang) const {
        return varlo::test::XvfbEnvironment(dir.path(), lang);
    }
    QString IniPath() const { return dir.path() + "/home/.config/Quenmarsh/varlo.ini"; }

    // Settings for a run: remote access on `port` with the password "secret" (kept as a
    // hash from the first save on), no tip dialog, a window big enough for every column, the
    // Type column shown.
    void WriteSettings(quint16 port) {
        QSettings ini(IniPath(), QSettings::IniFormat);
        ini.setValue("Settings/enabletcpip", 1);
        ini.setValue("Settings/tcpipport", port);
        ini.setValue("Settings/password", "secret");
        ini.setValue("Tip/StartUp", 1);
        ini.setValue("Window size/Rect", "0000 0000 1180 0560");
        ini.setValue("Window/Col0", 190);
        ini.setValue("Window/Col6", 90);
        ini.setValue("Window/Col2", 60);
        ini.setValue("Window/Col7", 420);
    }

    void Screenshot(const QString& name) {
        QDir().mkpath(kShots);
        const QString path = kShots + "/" + name;
        QFile::remove(path);
        const int rc = QProcess::execute("import", {"-window", "root", path});
        QCOMPARE(rc, 0);
        QVERIFY(QFile::exists(path));
    }

  private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display: run under xvfb-run");
        if (!QDir(kSamples).exists())
            QSKIP("the real recordings are not beside the project");
        QVERIFY(dir.isValid());
        QDir().mkpath(dir.path() + "/run");
        QFile::setPermissions(dir.path() + "/run",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Three calls, one per bit rate, after a few seconds of silence so the client has
        // logged in before the first arrives.
        std::vector<short> samples(22050 * 4, 0);
        for (const char* name : {"pocsag_512.flac", "pocsag_1200.flac", "pocsag_2400.flac"}) {
            QVERIFY(AppendRecording(kSamples + "/" + name, 22050, samples));
            samples.insert(samples.end(), 22050, 0);
        }
        recording = dir.path() + "/three-calls.wav";
        SF_INFO info{};
        info.samplerate = 22050;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* out = sf_open(QFile::encodeName(recording).constData(), SFM_WRITE, &info);
        QVERIFY(out != nullptr);
        sf_writef_short(out, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(out);
    }

    void replayServesEveryCallAndEndsOnSigterm() {
        const quint16 port = varlo::test::FreePort();
        WriteSettings(port);
        QProcess varlo;
        varlo.setProcessEnvironment(Environment("C.UTF-8"));
        varlo.start(kProgram, {"--replay", recording});
        QVERIFY(varlo.waitForStarted(20000));

        // Log in as soon as the server listens.
        QTcpSocket client;
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            client.connectToHost(QHostAddress::LocalHost, port);
            if (client.waitForConnected(1000))
                break;
            client.abort();
            QVERIFY2(waited.elapsed() < 60000, "the remote server never listened");
            QTest::qWait(300);
        }
        QByteArray received;
        QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).contains("Password: "), 30000);
        client.write("secret\r\n");
        QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).contains("Password accepted"),
                                 30000);
        for (const char* call : {"0273040\t", "1022869\t"})
            QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).contains(call), 90000);
        QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).count("+++TIME=0008300324") >= 2,
                                 90000);
        QVERIFY(received.contains("512 B SIDE ZZZZZZ"));

        // A second start hands its request over and ends at once, showing nothing.
        QProcess second;
        second.setProcessEnvironment(Environment("C.UTF-8"));
        second.start(kProgram, {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QTest::qWait(1500);  // the splash has long gone; let the window settle
        Screenshot("varlo-en.png");

        varlo.terminate();
        QVERIFY(varlo.waitForFinished(30000));
        QCOMPARE(varlo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(varlo.exitCode(), 0);
        const QString err = QString::fromLocal8Bit(varlo.readAllStandardError());
        const int at = err.indexOf("varlo: list saved to ");
        QVERIFY2(at >= 0, qPrintable(err));
        const QString saved = err.mid(at + 21).section('\n', 0, 0).trimmed();
        QVERIFY(saved.startsWith(dir.path() + "/home/.local/share/Quenmarsh/varlo/varlo-"));
        QFile list(saved);
        QVERIFY(list.open(QIODevice::ReadOnly));
        const QByteArray lines = list.readAll();
        QCOMPARE(lines.count('\n'), 3);
        // Addresses are stored in hexadecimal: 273040 and 1022869.
        QCOMPARE(lines.toLower().count("\t42a90\t"), 2);
        QCOMPARE(lines.toLower().count("\tf9b95\t"), 1);

        // The shutdown order saved the settings and the placement; the recording did not
        // become the user's sound card.
        QSettings ini(IniPath(), QSettings::IniFormat);
        QCOMPARE(ini.value("Window size/Rect").toString(), QString("0000 0000 1180 0560"));
        QVERIFY(ini.contains("Window/FontHeight"));
        QCOMPARE(ini.value("Settings/usesndcrd").toInt(), 0);
    }

    // A first start as a new user makes it: no settings at all. The notice that no
    // receiver is switched on shows, the status bar says it; screenshots in both languages.
    void firstStart() {
        for (const char* lang : {"C.UTF-8", "de_DE.UTF-8"}) {
            QDir(dir.path() + "/home").removeRecursively();
            QProcess varlo;
            varlo.setProcessEnvironment(Environment(lang));
            varlo.start(kProgram, {});
            QVERIFY(varlo.waitForStarted(20000));
            QTest::qWait(3000);
            QCOMPARE(varlo.state(), QProcess::Running);
            Screenshot(QString("varlo-first-start-%1.png").arg(lang[0] == 'C' ? "en" : "de"));
            varlo.terminate();
            QVERIFY(varlo.waitForFinished(30000));
            QCOMPARE(varlo.exitCode(), 0);
        }
    }

    void germanWindow() {
        WriteSettings(varlo::test::FreePort());
        QProcess varlo;
        varlo.setProcessEnvironment(Environment("de_DE.UTF-8"));
        varlo.start(kProgram, {"--replay", kSamples + "/pocsag_2400.flac"});
        QVERIFY(varlo.waitForStarted(20000));
        QTest::qWait(9000);  // past the splash, the call decoded
        Screenshot("varlo-de.png");
        varlo.terminate();
        QVERIFY(varlo.waitForFinished(30000));
        QCOMPARE(varlo.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(XvfbTest)
#include "xvfb_test.moc"
