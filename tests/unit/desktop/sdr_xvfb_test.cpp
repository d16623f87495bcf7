// The SDR receiver in the whole program on a real X display (run under xvfb-run): varlo
// replays an IQ recording of two pager channels (its centre and rate in its name, a tuner
// 10 ppm off), with the channels and a label from the settings and the remote server on. A
// client on 127.0.0.1 receives both calls under their channels' labels; the spectrum shows
// at the first start with an SDR source, and the signal view (open in the stored state)
// says what each channel hears; screenshots in English and German; the recording does not
// become the user's SDR setting.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "command_table.h"
#include "main_frame.h"
#include "resource_texts.h"
#include "signal_view.h"
#include "tamsa_doc.h"
#include "xvfb_support.h"

using namespace varlo;

namespace {

const QString kProgram = QStringLiteral(VARLO_PROGRAM);
const QString kEncoder = QStringLiteral(VARLO_ENCODER);
const QString kShots = QStringLiteral(VARLO_SCREENSHOT_DIR);

}  // namespace

class SdrXvfbTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir;
    QString recording;

    QString IniPath() const { return dir.path() + "/home/.config/Quenmarsh/varlo.ini"; }
    QProcessEnvironment Environment(const QString& lang) const {
        return varlo::test::XvfbEnvironment(dir.path(), lang);
    }

    // Connects to the remote server on `port` once it listens and logs in.
    void LogIn(QTcpSocket& client, quint16 port, QByteArray& received) {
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
        QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).contains("Password: "), 30000);
        client.write("secret\r\n");
        QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).contains("Password accepted"),
                                 30000);
    }

    // Opens the signal view in the stored state, as the window itself stores it.
    void StoreSignalViewOpen() {
        CTamsaDoc doc(nullptr, dir.path() + "/data");
        CommandTable commands;
        const QString ini = IniPath();
        auto frame = std::make_unique<CMainFrame>(doc, commands, [ini] {
            return std::make_unique<QSettings>(ini, QSettings::IniFormat);
        });
        frame->trayAvailable = [] { return false; };
        frame->ActivateFirstTime();
        if (!frame->SignalView()->isVisibleTo(frame.get()))
            commands.Send(res::kCmdSignalView);
        frame->SavePlacement();
    }

  private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display: run under xvfb-run");
        QVERIFY(dir.isValid());
        QDir().mkpath(dir.path() + "/run");
        QFile::setPermissions(dir.path() + "/run",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(dir.path() + "/home/.config/Quenmarsh");
        // One call per channel, after a few seconds so that the client has logged in.
        recording = dir.path() + "/pagers_440M_1.024M.cu8";
        const int rc = QProcess::execute(kEncoder, {"--iq",
                                                    recording,
                                                    "--center",
                                                    "440M",
                                                    "--iq-rate",
                                                    "1.024M",
                                                    "--freq",
                                                    "439.9875M,440.0625M",
                                                    "--ppm",
                                                    "10",
                                                    "--gap",
                                                    "4",
                                                    "--noise",
                                                    "0.01",
                                                    "--rate",
                                                    "1200",
                                                    "--address",
                                                    "273040",
                                                    "--function",
                                                    "3",
                                                    "--alpha",
                                                    "First pager channel",
                                                    "--call",
                                                    "--rate",
                                                    "2400",
                                                    "--address",
                                                    "1022869",
                                                    "--function",
                                                    "1",
                                                    "--alpha",
                                                    "Second pager channel"});
        QCOMPARE(rc, 0);
    }

    void replayDecodesBothChannelsUnderTheirLabels_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << "C.UTF-8";
        QTest::newRow("de") << "de_DE.UTF-8";
    }
    void replayDecodesBothChannelsUnderTheirLabels() {
        QFETCH(QString, lang);
        const quint16 port = varlo::test::FreePort();
        {
            QSettings ini(IniPath(), QSettings::IniFormat);
            ini.setValue("Settings/enabletcpip", 1);
            ini.setValue("Settings/tcpipport", port);
            ini.setValue("Settings/password", "secret");
            ini.setValue("Tip/StartUp", 1);
            ini.setValue("Window size/Rect", "0000 0000 1270 0790");
            ini.setValue("Sdr/sdrfreq1", "439.9875M");
            ini.setValue("Sdr/sdrfreq2", "440062500");
            ini.setValue("Sdr/sdrlabel2", "Fire dept");
            ini.remove("Bars");
        }
        StoreSignalViewOpen();
        {
            // A first start with this source: the spectrum shows.
            QSettings ini(IniPath(), QSettings::IniFormat);
            ini.remove("Bars/Spectrum");
            ini.setValue("Window size/Rect", "0000 0000 1270 0790");
        }
        QProcess varlo;
        varlo.setProcessEnvironment(Environment(lang));
        varlo.start(kProgram, {"--replay", recording});
        QVERIFY(varlo.waitForStarted(20000));

        QTcpSocket client;
        QByteArray received;
        LogIn(client, port, received);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).contains("Second pager channel"),
                                 90000);
        QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).contains("First pager channel"),
                                 90000);
        // Each call under its channel: the frequency, or the label the user gave.
        for (const QByteArray& line : received.split('\n')) {
            if (line.contains("First pager channel"))
                QVERIFY2(line.contains("439.9875"), line.constData());
            if (line.contains("Second pager channel"))
                QVERIFY2(line.contains("Fire dept"), line.constData());
        }
        QTest::qWait(1500);  // a few lines more of the waterfall
        QDir().mkpath(kShots);
        const QString shot =
            kShots + QString("/varlo-sdr-%1.png").arg(lang[0] == 'C' ? "en" : "de");
        QFile::remove(shot);
        QCOMPARE(QProcess::execute("import", {"-window", "root", shot}), 0);
        QVERIFY(QFile::exists(shot));

        varlo.terminate();
        QVERIFY(varlo.waitForFinished(30000));
        QCOMPARE(varlo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(varlo.exitCode(), 0);
        const QString err = QString::fromLocal8Bit(varlo.readAllStandardError());
        QVERIFY2(err.contains("receiving from"), qPrintable(err));
        // The recording was the SDR receiver for this run only, and the spectrum was shown.
        QSettings ini(IniPath(), QSettings::IniFormat);
        QCOMPARE(ini.value("Sdr/usesdr").toInt(), 0);
        QCOMPARE(ini.value("Sdr/sdrlabel2").toString(), QString("Fire dept"));
        QCOMPARE(ini.value("Bars/Spectrum").toBool(), true);
    }

    // A live device through the real SoapySDR library (the test device module): it plays the
    // recording and then goes away as an unplugged one does. The program says so in a box and
    // in the status bar, keeps its list, and reopens the device once it is back (its file is
    // still there), so the calls come a second time.
    void unpluggedDeviceIsSaidAndReopened() {
        const quint16 port = varlo::test::FreePort();
        {
            QSettings ini(IniPath(), QSettings::IniFormat);
            ini.setValue("Settings/tcpipport", port);
            ini.setValue("Sdr/usesdr", 1);
            ini.setValue("Sdr/sdrdevice", "driver=varlotest,file=" + recording + ",speed=2");
            ini.setValue("Sdr/sdrrate", "1.024M");
            ini.setValue("Sdr/sdrcenter", "440M");
        }
        QProcess varlo;
        QProcessEnvironment env = Environment("C.UTF-8");
        env.insert("SOAPY_SDR_PLUGIN_PATH", QStringLiteral(VARLO_SOAPY_MODULE_DIR));
        varlo.setProcessEnvironment(env);
        varlo.start(kProgram, {});
        QVERIFY(varlo.waitForStarted(20000));
        QTcpSocket client;
        QByteArray received;
        LogIn(client, port, received);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).count("First pager channel") >= 2,
                                 120000);
        QTest::qWait(1000);
        QDir().mkpath(kShots);
        const QString shot = kShots + "/varlo-sdr-unplugged-en.png";
        QFile::remove(shot);
        QCOMPARE(QProcess::execute("import", {"-window", "root", shot}), 0);
        varlo.terminate();
        QVERIFY(varlo.waitForFinished(30000));
        QCOMPARE(varlo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(varlo.exitCode(), 0);
        const QString err = QString::fromLocal8Bit(varlo.readAllStandardError());
        QVERIFY2(err.contains("went away"), qPrintable(err));
        QVERIFY2(err.count("receiving from") >= 2, qPrintable(err));
        // The list was kept and saved with the calls of both plays.
        QVERIFY2(err.contains("varlo: list saved to "), qPrintable(err));
    }

    // Options that do not fit the recording are refused before any window opens.
    void mismatchedOptionsAreRefused() {
        const struct {
            QStringList args;
            const char* says;
        } cases[] = {
            {{"--replay", recording, "--iq-rate", "2.4M"}, "rate"},
            {{"--replay", recording, "--freq", "439.9875X"}, "--freq"},
            {{"--replay", recording, "--iq-format", "cu9"}, "--iq-format"},
            {{"--freq", "440M"}, "--replay"},
        };
        for (const auto& c : cases) {
            QProcess varlo;
            varlo.setProcessEnvironment(Environment("C.UTF-8"));
            varlo.start(kProgram, c.args);
            QVERIFY(varlo.waitForFinished(20000));
            QCOMPARE(varlo.exitCode(), 2);
            const QString err = QString::fromLocal8Bit(varlo.readAllStandardError());
            QVERIFY2(err.contains(c.says), qPrintable(err));
        }
    }
};

QTEST_MAIN(SdrXvfbTest)
#include "sdr_xvfb_test.moc"
