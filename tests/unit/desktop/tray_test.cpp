// "Hide Window" with a real notification area: trayer on the Xvfb display (run under
// xvfb-run by CTest). Minimising hides the window into the tray, the tray icon shows, and a
// second start's request brings the window back; a screenshot of the screen shows the icon
// docked. Main thread.
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

#include "command_table.h"
#include "desktop_fixture.h"
#include "main_frame.h"
#include "qt_texts.h"
#include "resource_texts.h"
#include "settings_store.h"

using namespace varlo;

class TrayTest : public QObject {
    Q_OBJECT

  private:
    QProcess tray;

  private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display: run under xvfb-run");
        const QString trayer = QStandardPaths::findExecutable("trayer");
        if (trayer.isEmpty())
            QSKIP("trayer is not installed (scripts/setup.sh --tests installs it)");
        tray.start(trayer,
                   {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                    "--SetDockType", "false", "--transparent", "false", "--tint", "0x404040"});
        QVERIFY(tray.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 20000);
    }
    void cleanupTestCase() {
        if (tray.state() != QProcess::NotRunning) {
            tray.terminate();
            if (!tray.waitForFinished(5000))
                tray.kill();
        }
    }

    void hideWindowGoesToTheTrayAndComesBack() {
        res::SetLanguage(res::Language::kEnglish);
        test::DesktopFixture f;
        CommandTable commands;
        CMainFrame frame(*f.doc, commands, [] { return OpenUserSettings(); });
        frame.ActivateFirstTime();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QVERIFY(frame.trayAvailable());

        commands.Send(res::kCmdHideWindow);  // on
        frame.showMinimized();
        QTRY_VERIFY(frame.InTray());
        QVERIFY(!frame.isVisible());
        auto* icon = frame.findChild<QSystemTrayIcon*>();
        QVERIFY(icon != nullptr);
        QVERIFY(icon->isVisible());
        QCOMPARE(icon->toolTip(), res::Tr(res::kStrTrayTip));
        QTest::qWait(500);  // docked and painted
        const QString shot = QStringLiteral(VARLO_SCREENSHOT_DIR "/tray.png");
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(shot));

        // A second start asks the running one to show itself.
        commands.Send(res::kCmdShowInstance);
        QTRY_VERIFY(frame.isVisible());
        QVERIFY(!frame.InTray());
        QVERIFY(!icon->isVisible());

        // With "Hide Window" off, minimising keeps the window on the task bar.
        commands.Send(res::kCmdHideWindow);
        frame.showMinimized();
        QTest::qWait(100);
        QVERIFY(!frame.InTray());
    }
};

QTEST_MAIN(TrayTest)
#include "tray_test.moc"
