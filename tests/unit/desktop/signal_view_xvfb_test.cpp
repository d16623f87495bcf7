// The signal view in the whole program on a real X display (run under xvfb-run): a window
// whose stored state has the panel open, started with --replay on calls made by varlo-encode
// (1200 and 2400 bit/s with noise) in English and German. The program keeps running with
// the panel painting while the calls arrive, ends cleanly, and its stored state still has
// the panel open. Screenshots of the screen go to the screenshot folder.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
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

class SignalViewXvfbTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir;
    QString recording;

    QString IniPath() const { return dir.path() + "/home/.config/Quenmarsh/varlo.ini"; }
    QProcessEnvironment Environment(const QString& lang) const {
        return varlo::test::XvfbEnvironment(dir.path(), lang);
    }
    // The panel's state as the window stores it: built by the window itself.
    bool StoredPanelOpen(bool open) {
        CTamsaDoc doc(nullptr, dir.path() + "/data");
        CommandTable commands;
        const QString ini = IniPath();
        auto frame = std::make_unique<CMainFrame>(doc, commands, [ini] {
            return std::make_unique<QSettings>(ini, QSettings::IniFormat);
        });
        frame->trayAvailable = [] { return false; };
        frame->ActivateFirstTime();
        const bool was = frame->SignalView()->isVisibleTo(frame.get());
        if (was != open)
            commands.Send(res::kCmdSignalView);
        frame->SavePlacement();
        return was;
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
        recording = dir.path() + "/calls.wav";
        const int rc = QProcess::execute(kEncoder, {"--rate",
                                                    "1200",
                                                    "--address",
                                                    "273040",
                                                    "--function",
                                                    "3",
                                                    "--alpha",
                                                    "Signal view, first call",
                                                    "--call",
                                                    "--rate",
                                                    "2400",
                                                    "--address",
                                                    "1022869",
                                                    "--function",
                                                    "1",
                                                    "--alpha",
                                                    "Signal view, second call",
                                                    "--noise",
                                                    "0.03",
                                                    "--gap",
                                                    "1",
                                                    "-o",
                                                    recording});
        QCOMPARE(rc, 0);
        QSettings ini(IniPath(), QSettings::IniFormat);
        ini.setValue("Tip/StartUp", 1);
        ini.setValue("Window size/Rect", "0000 0000 1270 0790");
        ini.sync();
        QVERIFY(!StoredPanelOpen(true));
    }

    void panelRunsWithAReplay_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << "C.UTF-8";
        QTest::newRow("de") << "de_DE.UTF-8";
    }
    void panelRunsWithAReplay() {
        QFETCH(QString, lang);
        QProcess varlo;
        varlo.setProcessEnvironment(Environment(lang));
        varlo.start(kProgram, {"--replay", recording});
        QVERIFY(varlo.waitForStarted(20000));
        // Past the splash, the first call decoded, the second arriving.
        QTest::qWait(13000);
        QCOMPARE(varlo.state(), QProcess::Running);
        QDir().mkpath(kShots);
        const QString path =
            kShots + QString("/varlo-signal-view-%1.png").arg(lang[0] == 'C' ? "en" : "de");
        QFile::remove(path);
        QCOMPARE(QProcess::execute("import", {"-window", "root", path}), 0);
        QVERIFY(QFile::exists(path));
        varlo.terminate();
        QVERIFY(varlo.waitForFinished(30000));
        QCOMPARE(varlo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(varlo.exitCode(), 0);
        // The run kept the panel open in the stored state.
        QVERIFY(StoredPanelOpen(true));
    }
};

QTEST_MAIN(SignalViewXvfbTest)
#include "signal_view_xvfb_test.moc"
