// The main frame and the shell's small parts: uptime and status texts, the tray and its
// fallback, the self-closing message box, the single instance with a stale socket, menus in
// German, and saving the list at the end of a session. The window's placement is in
// frame_placement_test.cpp.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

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

class FrameTest : public test::FrameFixture {
    Q_OBJECT

  private slots:
    void init() { SetUpFrame(); }
    void cleanup() { TearDownFrame(); }

    void uptimeTexts_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<bool>("german");
        QTest::addColumn<QString>("text");
        QTest::newRow("30 s") << qint64(30) << false << "Uptime: 00h 00m";
        QTest::newRow("just below a day") << qint64(86399) << false << "Uptime: 23h 59m";
        QTest::newRow("25 h") << qint64(25 * 3600) << false << "Uptime: 1d 01h 00m";
        QTest::newRow("400 days") << qint64(400 * 86400 + 61) << false << "Uptime: 400d 00h 01m";
        QTest::newRow("German") << qint64(3 * 3600 + 7 * 60) << true << "Uptime: 03h 07m";
    }
    void uptimeTexts() {
        QFETCH(qint64, seconds);
        QFETCH(bool, german);
        QFETCH(QString, text);
        res::SetLanguage(german ? res::Language::kGerman : res::Language::kEnglish);
        QCOMPARE(UptimeText(seconds), text);
    }

    void statusPanesStartWithTheirInitialTexts() {
        CMyStatusBar* bar = frame->StatusBar();
        int64_t now = 1000;
        bar->SetClock([&now] { return now; });
        QCOMPARE(bar->PromptText(), QString("Ready"));
        QCOMPARE(bar->CounterText(), QString("Messages: 000000 / 000000"));
        QCOMPARE(bar->UptimeText(), QString("Uptime: 000d 00h 00m"));
        now += 30;
        bar->OnUptimeTick();
        QCOMPARE(bar->UptimeText(), QString("Uptime: 00h 00m"));
        // The dispatch sets the counter pane.
        f->Add(5, "hello");
        QCOMPARE(bar->CounterText(), QString("Messages:  1/1"));
        QCOMPARE(frame->windowTitle(), QString("Untitled - POCSAG Protocol Monitor"));
    }

    // A sort in the background holds the first pane with its text and bar, also while calls
    // arrive; the pane's text comes back when the sort is in force.
    void backgroundSortShowsItsProgress() {
        CMyStatusBar* bar = frame->StatusBar();
        for (int i = 0; i < 2000; ++i)
            f->Add(static_cast<uint32_t>(i), "call " + std::to_string((i * 7) % 2000));
        const QString before = bar->PromptText();
        f->doc->Monitor().SetBackgroundSortFrom(0);
        frame->View()->Tree()->horizontalHeader()->sectionClicked(7);
        QVERIFY(f->doc->Monitor().SortPending());
        QCOMPARE(bar->PromptText(), QString("Sorting list"));
        QVERIFY(!bar->Progress()->isHidden());
        f->Add(5000, "a call meanwhile");
        QCOMPARE(bar->PromptText(), QString("Sorting list"));
        QVERIFY(!bar->Progress()->isHidden());
        QTRY_VERIFY(!f->doc->Monitor().SortPending());
        QCOMPARE(bar->PromptText(), before);
        QVERIFY(bar->Progress()->isHidden());
    }

    // The status bar names the input or says that none is switched on, and says when the
    // output is stopped.
    void statusBarShowsNoReceiverAndStopped() {
        frame->ActivateFirstTime();
        CMyStatusBar* bar = frame->StatusBar();
        HardwareValues& hw = f->doc->Holders().hardware;
        // The pane names the inputs switched on (the sound card by its number here, where no
        // capture names it).
        const struct {
            int usesndcrd, usecom;
            const char* text;
        } cases[] = {{0, 0, "No receiver enabled"},
                     {1, 0, "Sound card: 0 (one channel)"},
                     {0, 1, "Serial receiver: /dev/ttyS0"},
                     {1, 1, "Sound card: 0 (one channel); Serial receiver: /dev/ttyS0"},
                     {0, 0, "No receiver enabled"}};
        hw.cardnum = 0;
        for (const auto& c : cases) {
            hw.usesndcrd = c.usesndcrd;
            hw.usecom = c.usecom;
            f->doc->ApplySettings();
            QVERIFY(bar->InputPane()->isVisibleTo(frame.get()));
            QCOMPARE(bar->InputText(), QString(c.text));
        }
        QVERIFY(!bar->StoppedPane()->isVisibleTo(frame.get()));
        commands->Send(res::kCmdStop);
        QVERIFY(bar->StoppedPane()->isVisibleTo(frame.get()));
        QCOMPARE(bar->StoppedPane()->text(), QString("Stopped"));
        commands->Send(res::kCmdStop);
        QVERIFY(!bar->StoppedPane()->isVisibleTo(frame.get()));
    }

    // A pass with a progress bar (a long copy): the bar lies inside the prompt pane, the
    // prompt stays readable, and after the pass the pane shows what it showed before.
    void progressLiesInThePromptPaneAndLeavesItsText() {
        frame->resize(900, 400);
        frame->show();
        CMyStatusBar* bar = frame->StatusBar();
        bar->SetPromptText("Copying is next");
        bar->BeginProgress(QString(), 0, 5000);  // the copy names no text
        QTest::qWait(20);
        QCOMPARE(bar->PromptText(), QString("Copying is next"));
        QVERIFY(bar->Progress()->isVisible());
        QCOMPARE(bar->Progress()->parentWidget(), bar->PromptPane());
        const QRect inPane = bar->Progress()->geometry();
        QCOMPARE(inPane.left(), 100);
        QCOMPARE(inPane.right(), bar->PromptPane()->width() - 101);
        bar->StepProgress(64);
        QCOMPARE(bar->Progress()->value(), 64);
        bar->EndProgress();
        QVERIFY(bar->Progress()->isHidden());
        QCOMPARE(bar->PromptText(), QString("Copying is next"));
        // A pass that names its text shows it meanwhile, then the prompt comes back.
        bar->BeginProgress("Loading", 0, 10);
        QCOMPARE(bar->PromptText(), QString("Loading"));
        bar->EndProgress();
        QCOMPARE(bar->PromptText(), QString("Copying is next"));
    }

    // A kept tip position from the other language's file (same time stamp) lands mid-line:
    // the tip shown starts at the next whole line.
    void tipStartsAtAWholeLine() {
        const QString path = f->dir.path() + "/tips.txt";
        QFile tips(path);
        QVERIFY(tips.open(QIODevice::WriteOnly));
        tips.write("; comment\nFirst tip\nSecond tip\nThird tip\n");
        tips.close();
        const struct {
            int position;
            const char* tip;
        } cases[] = {{0, "First tip"},   {10, "First tip"}, {11, "Second tip"}, {14, "Second tip"},
                     {20, "Second tip"}, {21, "Third tip"}, {25, "Third tip"},  {31, "Third tip"},
                     {35, "First tip"},  {41, "First tip"}, {500, "First tip"}};
        for (const auto& c : cases) {
            {
                CTipDlg stamp(OpenUserSettings(), path);  // records the file's time stamp
            }
            OpenUserSettings()->setValue("Tip/FilePos", c.position);
            CTipDlg tip(OpenUserSettings(), path);
            QVERIFY2(tip.TipText() == c.tip,
                     qPrintable(QString("%1: %2").arg(c.position).arg(tip.TipText())));
        }
    }

    void hideWindowUsesTheTrayOnlyWhereThereIsOne() {
        frame->ActivateFirstTime();
        commands->Send(res::kCmdHideWindow);
        QVERIFY(commands->Action(res::kCmdHideWindow)->isChecked());
        // No tray: minimising keeps the window reachable.
        frame->HideToTray();
        QTest::qWait(20);
        QVERIFY(!frame->InTray());
        QVERIFY(frame->isVisible());

        // Stored minimised with "Hide Window" on, where a tray exists: straight into it.
        frame->showMinimized();
        QTest::qWait(20);
        frame->SavePlacement();
        MakeFrame();
        frame->trayAvailable = [] { return true; };
        frame->ActivateFirstTime();
        QVERIFY(frame->InTray());
        QVERIFY(!frame->isVisible());
        // A second start's command brings it back.
        commands->Send(res::kCmdShowInstance);
        QVERIFY(!frame->InTray());
        QVERIFY(frame->isVisible());
    }

    void messageBoxCountsDownAndClosesItself() {
        CMyMessageBox box;
        int64_t now = 500;
        box.SetClock([&now] { return now; });
        box.ShowMessage(res::kStrFilterReminder);
        QVERIFY(box.isVisible());
        QVERIFY(!box.isModal());
        QCOMPARE(box.Text(), QString("Don`t forget!\n\nYou have set a filter."));
        QCOMPARE(box.ButtonText(), QString("OK"));
        for (int tick = 1; tick <= 9; ++tick) {
            ++now;
            box.OnTick();
            QCOMPARE(box.ButtonText(), QString("OK %1").arg(10 - tick));
            QVERIFY(box.isVisible());
        }
        ++now;
        box.OnTick();
        QVERIFY(!box.isVisible());
    }

    void singleInstanceTakesOverAStaleSocket() {
        const QString name = f->dir.path() + "/Brenmoor-test";
        // A socket file left by a crashed run: bound, never listened on, never removed.
        {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            qstrncpy(addr.sun_path, QFile::encodeName(name).constData(), sizeof addr.sun_path);
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ::close(fd);
        }
        QVERIFY(QFile::exists(name));
        SingleInstance first(name);
        QCOMPARE(first.Claim(1308), SingleInstance::Result::kFirst);
        QSignalSpy received(&first, &SingleInstance::commandReceived);
        SingleInstance second(name);
        QCOMPARE(second.Claim(1308), SingleInstance::Result::kHandedOver);
        QVERIFY(received.count() == 1 || received.wait(10000));
        QCOMPARE(received.first().first().toInt(), 1308);
        // A later start with a list file hands over its absolute path as well.
        QSignalSpy opened(&first, &SingleInstance::openRequested);
        SingleInstance third(name);
        QCOMPARE(third.Claim(1308, "some list.kvx"), SingleInstance::Result::kHandedOver);
        QVERIFY(opened.count() == 1 || opened.wait(10000));
        QCOMPARE(opened.first().first().toString(), QDir::current().filePath("some list.kvx"));
    }

    // The socket lives where only the user can reach it: XDG_RUNTIME_DIR when it is private,
    // else a folder of the user's own made in the temporary folder; a folder that others may
    // enter or that another user made is not used, and the program runs without one.
    void singleInstanceSocketIsPrivate() {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray tmp = qgetenv("TMPDIR");
        const QString base = f->dir.path();
        qputenv("TMPDIR", QFile::encodeName(base));
        const QString own = base + "/varlo-" + QString::number(::getuid());
        const QString uid = QString::number(::getuid());
        QDir().mkpath(base + "/open");
        ::chmod(QFile::encodeName(base + "/open").constData(), 0755);
        const struct {
            const char* runtime;  // null: unset
            const char* prepare;  // "": nothing, "open": own folder 0777, "other": another owner
            QString name;         // empty: refused
        } cases[] = {
            {nullptr, "", own + "/Brenmoor" + uid},
            {"/open", "", own + "/Brenmoor" + uid},
            {nullptr, "open", QString()},
            {nullptr, "other", QString()},
        };
        for (const auto& c : cases) {
            QDir(own).removeRecursively();
            if (c.runtime == nullptr)
                qunsetenv("XDG_RUNTIME_DIR");
            else
                qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base + c.runtime));
            if (QByteArray(c.prepare) == "open") {
                QDir().mkpath(own);
                ::chmod(QFile::encodeName(own).constData(), 0777);
            } else if (QByteArray(c.prepare) == "other") {
                QDir().mkpath(own);
                ::chmod(QFile::encodeName(own).constData(), 0700);
                if (::getuid() != 0 || ::chown(QFile::encodeName(own).constData(), 65534, 65534))
                    continue;  // only root can give a folder away
            }
            QCOMPARE(SingleInstance::DefaultName(), c.name);
            if (c.name.isEmpty()) {
                SingleInstance refused;
                QCOMPARE(refused.Claim(1308), SingleInstance::Result::kFailed);
            } else {
                QFileInfo folder(own);
                QVERIFY(folder.isDir());
                QCOMPARE(folder.permissions() & (QFile::ReadOther | QFile::ReadGroup),
                         QFile::Permissions());
            }
        }
        QDir(own).removeRecursively();
        qputenv("XDG_RUNTIME_DIR", runtime);
        qputenv("TMPDIR", tmp);
    }

    // Texts from files are text: a tip with markup shows its markup, a file name in a
    // message box is not read as markup, and a tips file in the working folder is never
    // read (only the installation's).
    void fileTextsArePlainAndTipsComeFromTheInstallationOnly() {
        const QString planted = f->dir.path() + "/work";
        QDir().mkpath(planted);
        for (const char* name : {"tipseng.txt", "tipsde.txt"}) {
            QFile tip(planted + "/" + name);
            QVERIFY(tip.open(QIODevice::WriteOnly));
            tip.write("<img src=\"/dev/zero\">planted\n");
        }
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(planted));
        QVERIFY(!TipsSearchPaths(TipsFileName()).contains(planted + "/" + TipsFileName()));
        {
            CTipDlg fromSearch(OpenUserSettings());
            QVERIFY(!fromSearch.TipText().contains("planted"));
        }
        QVERIFY(QDir::setCurrent(before));
        CTipDlg named(OpenUserSettings(), planted + "/tipseng.txt");
        QCOMPARE(named.TipText(), QString("<img src=\"/dev/zero\">planted"));
        for (QLabel* label : named.findChildren<QLabel*>()) {
            if (label->text() == named.TipText())
                QCOMPARE(label->textFormat(), Qt::PlainText);
        }

        QString shownFormat;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr) {
                shownFormat = box->textFormat() == Qt::PlainText ? "plain" : "rich";
                box->done(QMessageBox::Ok);
            }
        });
        AskUser(nullptr, QMessageBox::Warning, "Cannot open <b>file</b>.kvx");
        QCOMPARE(shownFormat, QString("plain"));
    }

    void menusAndPanesInGerman() {
        res::SetLanguage(res::Language::kGerman);
        MakeFrame();
        QStringList titles;
        for (QAction* a : frame->menuBar()->actions())
            titles << a->text();
        QCOMPARE(titles, QStringList({"&Datei", "&Bearbeiten", "&Ansicht", "&Optionen", "&Hilfe"}));
        QCOMPARE(commands->Action(res::kCmdFileOpen)->text(), QString("Ö&ffnen...\tStrg+O"));
        QCOMPARE(commands->Action(res::kCmdFileOpen)->shortcut(), QKeySequence("Ctrl+O"));
        QCOMPARE(frame->StatusBar()->CounterText(), QString("Nachrichten: 000000 / 000000"));
        QCOMPARE(frame->StatusBar()->PromptText(), QString("Bereit"));
        QCOMPARE(frame->windowTitle(), QString("Unbenannt - POCSAG Protokoll Monitor"));
        // The dialog commands stay greyed until their windows plug in.
        QVERIFY(!commands->Action(res::kCmdTransmit)->isEnabled());
        QVERIFY(!commands->Send(res::kCmdTransmit));
        // The German context menu's last item closes the window like Exit.
        frame->ActivateFirstTime();
        QMenu menu;
        commands->FillPopup(&menu, res::ContextMenu());
        QAction* last = menu.actions().last();
        QCOMPARE(last->text(), QString("&Beenden"));
        last->trigger();
        QTRY_VERIFY(!frame->isVisible());
    }

    // A list file dropped on the window opens as File Open does: a modified list first brings
    // the save question (Cancel keeps everything), then a list with entries the append
    // question. Links that are not local files are refused on entering.
    void droppedListFileOpensAsOpenDoes() {
        const QString a = f->dir.path() + "/a.kvx";
        const QString b = f->dir.path() + "/b.kvx";
        for (const auto& [path, count] : {std::pair{a, 1}, std::pair{b, 3}}) {
            CMessageList list;
            list.SetClock([] { return int64_t(1700000000); });
            for (int n = 0; n < count; ++n) {
                CMsg m;
                m.address = 100 + n;
                m.text = "from " + QFileInfo(path).fileName().toStdString();
                list.AddMessage(m);
            }
            QVERIFY(SaveListFile(path.toStdString(), list).ok);
        }
        frame->show();
        QStringList asked;
        std::vector<QMessageBox::StandardButton> answers;
        QTimer answering;
        connect(&answering, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || answers.empty())
                return;
            asked << box->text();
            box->button(answers.front())->click();
            answers.erase(answers.begin());
        });
        answering.start(20);
        const auto drop = [this](const QString& path) {
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(path)});
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(frame.get(), &enter);
            QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton,
                               Qt::NoModifier);
            QApplication::sendEvent(frame.get(), &dropped);
            return enter.isAccepted() && dropped.isAccepted();
        };
        const QString saveQuestion = res::TrDialog(0, "savechanges").replace("%s", "a.kvx");

        // Nothing to lose: the file opens without a question.
        QVERIFY(drop(a));
        QTRY_COMPARE(QString::fromStdString(f->doc->PathName()), a);
        QCOMPARE(f->doc->MessageList().Count(), size_t(1));
        QVERIFY(asked.isEmpty());

        // Modified: Cancel on the save question leaves the list as it was.
        f->Add(7, "new call");
        answers = {QMessageBox::Cancel};
        QVERIFY(drop(b));
        QTRY_COMPARE(asked, QStringList({saveQuestion}));
        QTest::qWait(50);
        QCOMPARE(QString::fromStdString(f->doc->PathName()), a);
        QCOMPARE(f->doc->MessageList().Count(), size_t(2));
        QVERIFY(f->doc->IsModified());

        // Yes saves the list to its file; No on the append question replaces the list.
        asked.clear();
        answers = {QMessageBox::Yes, QMessageBox::No};
        QVERIFY(drop(b));
        QTRY_COMPARE(QString::fromStdString(f->doc->PathName()), b);
        QCOMPARE(asked, QStringList({saveQuestion, res::Tr(res::kStrAppendToList)}));
        QCOMPARE(f->doc->MessageList().Count(), size_t(3));
        CMessageList savedA;
        QCOMPARE(LoadListFile(a.toStdString(), savedA).loaded, uint64_t(2));
        QVERIFY(frame->RecentFiles().contains(b));

        // A web link is no file to open.
        QMimeData web;
        web.setUrls({QUrl("https://example.org/list.kvx")});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QApplication::sendEvent(frame.get(), &enter);
        QVERIFY(!enter.isAccepted());
    }

    void sessionEndSavesTheListWithoutAsking() {
        f->doc->ReadSettings();  // as a run does first: only then are they written back
        QVERIFY(frame->SaveForSessionEnd().isEmpty());  // nothing new: nothing written
        f->Add(1234567, "first");
        f->Add(7654321, "second");
        const QString path = frame->SaveForSessionEnd();
        QVERIFY(path.startsWith(f->dir.path() + "/data/varlo-"));
        QVERIFY(path.endsWith(".kvx"));
        CMessageList loaded;
        QCOMPARE(LoadListFile(path.toStdString(), loaded).loaded, uint64_t(2));
        QVERIFY(!f->doc->IsModified());
        // A named list is saved to its own file.
        f->Add(42, "third");
        QCOMPARE(frame->SaveForSessionEnd(), path);
        CMessageList again;
        QCOMPARE(LoadListFile(path.toStdString(), again).loaded, uint64_t(3));
        // The window then closes without a question and stores its placement.
        frame->ActivateFirstTime();
        frame->CloseWithoutQuestion();
        QSettings store(QSettings::IniFormat, QSettings::UserScope, "Quenmarsh", "varlo");
        QVERIFY(store.contains("Window size/Rect"));
        QVERIFY(store.contains("Window/Col0"));
    }
};

QTEST_MAIN(FrameTest)
#include "frame_test.moc"
