// The main window's placement: the stored rectangle's text, the round trip through the window
// (normal, maximised, minimised), the bars' hidden state and the level bar's row across runs,
// and stored places pulled onto the screens or clamped to them.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <csignal>
#include <functional>

#include "command_table.h"
#include "frame_fixture.h"
#include "list_file.h"
#include "main_frame.h"
#include "message_box.h"
#include "my_message_box.h"
#include "my_status_bar.h"
#include "qt_texts.h"
#include "resource_texts.h"
#include "settings_store.h"
#include "single_instance.h"
#include "tamsa_view.h"
#include "tip_dlg.h"
#include "window_placement.h"
using namespace varlo;

// Each slot runs on a fresh fixture, so a test's stored placement never carries into the next; the
// window tests write the INI settings that the fixture points into its temporary folder.
class FramePlacementTest : public test::FrameFixture {
    Q_OBJECT

  private slots:
    // QTest calls init before and cleanup after every test function, which builds and tears down
    // the document, command table and frame.
    void init() { SetUpFrame(); }
    void cleanup() { TearDownFrame(); }

    // A stored rectangle is four numbers, left top right bottom, where right and bottom lie one
    // past the last pixel: "0010 0020 0500 0400" gives QRect(QPoint(10, 20), QPoint(499, 399)),
    // 490 by 380.
    void rectTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QRect>("rect");
        const QRect r(QPoint(10, 20), QPoint(499, 399));
        QTest::newRow("fixed") << "0010 0020 0500 0400" << true << r;
        QTest::newRow("negative") << "-004 -004 1284 0804" << true
                                  << QRect(QPoint(-4, -4), QPoint(1283, 803));
        QTest::newRow("wide numbers")
            << "10000 20 10500 400" << true << QRect(QPoint(10000, 20), QPoint(10499, 399));
        QTest::newRow("empty") << "" << false << QRect();
        QTest::newRow("three numbers") << "10 20 30" << false << QRect();
        // Right below left or bottom above top fails to parse rather than giving a rectangle of
        // negative size.
        QTest::newRow("upside down") << "0500 0400 0010 0020" << false << QRect();
        QTest::newRow("garbage") << "abcd efgh ijkl mnop" << false << QRect();
    }
    void rectTexts() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QRect, rect);
        QRect parsed;
        QCOMPARE(ParseRect(text, parsed), ok);
        if (ok) {
            QCOMPARE(parsed, rect);
            // Only the nineteen-character texts, four fields of four characters, are checked back
            // through FormatRect; a five-digit field has no such padded form, so it cannot come
            // back as the same text.
            if (text.size() == 19)
                QCOMPARE(FormatRect(parsed), text);
        }
    }

    // Every Reopen saves the placement and then builds a new frame on the same settings, so each
    // stage checks both what was stored and what the new window shows.
    void placementRoundTrip() {
        // Normal. "Rect" is the whole window, frame included (the offscreen platform draws a
        // frame of its own around the client area).
        frame->ActivateFirstTime();
        frame->setGeometry(QRect(30, 40, 600, 400));
        QTest::qWait(20);
        // Taken after the short wait, so that it is the frame rectangle the platform settled on
        // and not the requested client one.
        const QRect whole = frame->frameGeometry();
        Reopen();
        QSettings store(QSettings::IniFormat, QSettings::UserScope, "Quenmarsh", "varlo");
        QCOMPARE(store.value("Window size/Rect").toString(), FormatRect(whole));
        QCOMPARE(store.value("Window size/max").toInt(), 0);
        QCOMPARE(frame->frameGeometry(), whole);
        QCOMPARE(frame->geometry(), QRect(30, 40, 600, 400));
        QVERIFY(!frame->isMaximized());

        // Maximised: reopens maximised, restoring to the size before.
        frame->showMaximized();
        QTest::qWait(20);
        Reopen();
        // This store object was opened before the later Reopen wrote the file, so sync makes it
        // read the new values.
        store.sync();
        QCOMPARE(store.value("Window size/max").toInt(), 1);
        QCOMPARE(store.value("Window size/icon").toInt(), 0);
        // While maximised, Rect keeps the normal rectangle, so that restoring goes back to the
        // size before.
        QCOMPARE(store.value("Window size/Rect").toString(), FormatRect(whole));
        QVERIFY(frame->isMaximized());

        // Minimised from maximised: reopens minimised and restores to maximised.
        frame->showMinimized();
        QTest::qWait(20);
        Reopen();
        store.sync();
        QCOMPARE(store.value("Window size/icon").toInt(), 1);
        QCOMPARE(store.value("Window size/max").toInt(), 1);
        QVERIFY(frame->windowState() & Qt::WindowMinimized);
        // The show command must bring a window that was minimised from maximised back to
        // maximised, not to normal.
        commands->Send(res::kCmdShowInstance);
        QTest::qWait(20);
        QVERIFY(frame->isMaximized());
        QVERIFY(!(frame->windowState() & Qt::WindowMinimized));
    }

    // The status bar's hidden state comes back as the level bar's does.
    void barsKeepTheirHiddenStateAcrossRuns() {
        frame->ActivateFirstTime();
        // Each command toggles its bar, so sending both hides the status bar and the level bar.
        commands->Send(res::kCmdStatusBar);
        commands->Send(res::kCmdLevelBar);
        QVERIFY(frame->StatusBar()->isHidden());
        Reopen();
        QVERIFY(frame->StatusBar()->isHidden());
        QVERIFY(frame->LevelBar()->isHidden());
        QVERIFY(!frame->LevelVisible());
        // A second toggle shows the status bar again, and the next run must show it as well.
        commands->Send(res::kCmdStatusBar);
        Reopen();
        QVERIFY(frame->StatusBar()->isVisible());
    }

    // The level bar has a row of its own, so at the default width the toolbar shows every
    // button (none behind the extension arrow).
    void levelBarHasItsOwnRow() {
        frame->ActivateFirstTime();
        QTest::qWait(20);
        QToolBar* tools = frame->ToolBar();
        QToolBar* level = frame->LevelBar();
        // The level bar starting at or below the toolbar's bottom edge means the two do not share
        // a row.
        QVERIFY(level->geometry().top() >= tools->geometry().bottom());
        const QList<QAction*> actions = tools->actions();
        QVERIFY(!actions.isEmpty());
        for (QAction* a : actions) {
            if (a->isSeparator())
                continue;
            // A button that does not fit goes behind the extension arrow, and its widget is then
            // null or hidden.
            QWidget* button = tools->widgetForAction(a);
            QVERIFY2(button != nullptr && button->isVisible(),
                     qPrintable(QString("%1: toolbar %2 wide, needs %3")
                                    .arg(a->text())
                                    .arg(tools->width())
                                    .arg(tools->sizeHint().width())));
        }
    }

    // "Rect" is the whole window's rectangle, frame included.
    void wholeWindowRectangles_data() {
        QTest::addColumn<QRect>("whole");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("client");
        // The client rectangle is the whole one less the frame's margins; for example, title bar
        // and borders give 10+4=14, 10+28=38, 490-8=482 and 390-32=358, and WholeRect must undo
        // ClientRect exactly.
        QTest::newRow("no frame") << QRect(10, 10, 490, 390) << QMargins()
                                  << QRect(10, 10, 490, 390);
        QTest::newRow("title bar and borders")
            << QRect(10, 10, 490, 390) << QMargins(4, 28, 4, 4) << QRect(14, 38, 482, 358);
        QTest::newRow("negative position")
            << QRect(-100, -50, 300, 200) << QMargins(1, 20, 1, 1) << QRect(-99, -30, 298, 179);
    }
    void wholeWindowRectangles() {
        QFETCH(QRect, whole);
        QFETCH(QMargins, frame);
        QFETCH(QRect, client);
        QCOMPARE(ClientRect(whole, frame), client);
        QCOMPARE(WholeRect(client, frame), whole);
    }

    // A placement whose title bar lies on no screen is pulled onto the nearest one; one that
    // can be reached stays.
    void placementIsPulledOntoTheScreens_data() {
        QTest::addColumn<QRect>("whole");
        QTest::addColumn<QRect>("expected");
        // Two screens side by side: 1280x800 and 1024x768 to its right.
        QTest::newRow("on the first") << QRect(10, 10, 490, 390) << QRect(10, 10, 490, 390);
        QTest::newRow("on the second") << QRect(1400, 100, 400, 300) << QRect(1400, 100, 400, 300);
        QTest::newRow("partly off, title reachable")
            << QRect(1000, 600, 500, 400) << QRect(1000, 600, 500, 400);
        // Past the union's right edge the window moves left until its right side meets x 2304:
        // 2304-400=1904. Likewise "far below" comes to 800-300=500.
        QTest::newRow("removed third monitor")
            << QRect(2600, 200, 400, 300) << QRect(1904, 200, 400, 300);
        QTest::newRow("far below") << QRect(100, 5000, 400, 300) << QRect(100, 500, 400, 300);
        QTest::newRow("title above the top")
            << QRect(200, -500, 400, 300) << QRect(200, 0, 400, 300);
        // A window larger than every screen takes the size of the first screen, 1280x800, at its
        // origin.
        QTest::newRow("larger than any screen")
            << QRect(-3000, -3000, 3000, 2000) << QRect(0, 0, 1280, 800);
        // A reachable title keeps the left and top edges inside, but the size is cut to the span
        // of both screens: 2304 wide, 800 high.
        QTest::newRow("99999 x 99999, title reachable")
            << QRect(QPoint(10, 10), QPoint(99998, 99998)) << QRect(0, 0, 2304, 800);
        QTest::newRow("too tall, title reachable")
            << QRect(100, 50, 400, 5000) << QRect(100, 0, 400, 800);
        QTest::newRow("across both screens stays")
            << QRect(0, 0, 2304, 700) << QRect(0, 0, 2304, 700);
    }
    void placementIsPulledOntoTheScreens() {
        QFETCH(QRect, whole);
        QFETCH(QRect, expected);
        const QList<QRect> screens = {QRect(0, 0, 1280, 800), QRect(1280, 0, 1024, 768)};
        QCOMPARE(PulledOntoScreens(whole, screens), expected);
        // With no screens known, the placement comes back unchanged.
        QCOMPARE(PulledOntoScreens(whole, {}), whole);
    }

    // The window itself: a stored placement far off the screen opens on it.
    void storedPlacementOffTheScreenOpensOnIt() {
        {
            QSettings store(QSettings::IniFormat, QSettings::UserScope, "Quenmarsh", "varlo");
            // A stored rectangle 600 by 300, far beyond every screen; the scope here is the same
            // one that the fixture redirected.
            store.setValue("Window size/Rect", "6000 4000 6600 4300");
        }
        frame->ActivateFirstTime();
        QTest::qWait(20);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(screen.contains(frame->frameGeometry()),
                 qPrintable(QString("%1,%2 %3x%4 in %5x%6")
                                .arg(frame->x())
                                .arg(frame->y())
                                .arg(frame->frameGeometry().width())
                                .arg(frame->frameGeometry().height())
                                .arg(screen.width())
                                .arg(screen.height())));
        // Pulling it onto the screen moves the window but keeps its stored size.
        QCOMPARE(frame->frameGeometry().size(), QSize(600, 300));
    }

    // A hand-edited size far beyond the screen opens at the screen's size.
    void storedHugeSizeIsClampedToTheScreen() {
        {
            QSettings store(QSettings::IniFormat, QSettings::UserScope, "Quenmarsh", "varlo");
            store.setValue("Window size/Rect", "0010 0010 99999 99999");
        }
        frame->ActivateFirstTime();
        QTest::qWait(20);
        // The united available area of all screens, which a clamped window must fit inside.
        QRect span;
        for (const QScreen* screen : QGuiApplication::screens())
            span |= screen->availableGeometry();
        QVERIFY2(span.contains(frame->frameGeometry()),
                 qPrintable(QString("%1x%2 in %3x%4")
                                .arg(frame->frameGeometry().width())
                                .arg(frame->frameGeometry().height())
                                .arg(span.width())
                                .arg(span.height())));
    }
};

QTEST_MAIN(FramePlacementTest)
#include "frame_placement_test.moc"
