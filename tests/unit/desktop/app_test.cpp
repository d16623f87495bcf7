// The whole program object in-process (offscreen): started as main() starts it, with a
// file-backed ALSA card and the driver library built here, then the session manager's
// commit before a logout: the list is saved without a question, the path goes to stderr and
// the program runs on. Starts that end before the user's files were read (a list that
// cannot be opened, SIGTERM or SIGHUP during a question) write none of them.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <vector>

#include "command_table.h"
#include "list_file.h"
#include "main_frame.h"
#include "my_message_box.h"
#include "my_status_bar.h"
#include "qt_texts.h"
#include "resource_texts.h"
#include "settings_store.h"
#include "single_instance.h"
#include "splash_wnd.h"
#include "tamsa_app.h"
#include "tamsa_doc.h"
#include "tamsa_view.h"

using namespace varlo;

class AppTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<CTamsaApp> app;

    // Runs `work` with stderr going to a file; returns what was written.
    template <typename Work>
    QString Stderr(Work work) {
        const QString path = dir->path() + "/stderr.txt";
        std::fflush(stderr);
        const int saved = ::dup(2);
        FILE* f = std::fopen(QFile::encodeName(path).constData(), "w");
        ::dup2(::fileno(f), 2);
        work();
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        std::fclose(f);
        QFile read(path);
        read.open(QIODevice::ReadOnly);
        return QString::fromUtf8(read.readAll());
    }

    void AddCall(uint32_t address, const std::string& text) {
        CMsg m;
        m.kind = 3 | 1u << 4;
        m.address = address;
        m.msgType = 2;
        m.text = text;
        app->Doc().AddMessage(m);
        app->Doc().UpdateAllViews();
    }

    static uint64_t RecordsIn(const QString& path) {
        CMessageList list;
        return LoadListFile(path.toStdString(), list).loaded;
    }

  private slots:
    void init() {
        res::SetLanguage(res::Language::kEnglish);
        dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_RUNTIME_DIR", dir->path().toUtf8());
        qputenv("XDG_DATA_HOME", (dir->path() + "/share").toUtf8());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir->path() + "/config");
        QSettings(QSettings::IniFormat, QSettings::UserScope, "Quenmarsh", "varlo")
            .setValue("Tip/StartUp", 1);
        QFile raw(dir->path() + "/silence.raw");
        QVERIFY(raw.open(QIODevice::WriteOnly));
        raw.write(QByteArray(11025 * 4, '\0'));
        raw.close();
        QFile conf(dir->path() + "/asound.conf");
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("</usr/share/alsa/alsa.conf>\npcm.varlo_test {\n  type file\n"
                                  "  slave.pcm \"null\"\n  file \"/dev/null\"\n  infile \"%1\"\n"
                                  "  format \"raw\"\n  hint { show on description \"Test\" }\n}\n")
                       .arg(raw.fileName())
                       .toUtf8());
        conf.close();
        qputenv("ALSA_CONFIG_PATH", conf.fileName().toUtf8());
        qputenv("VARLO_KVX_PATH", KVX_LIBRARY);
    }
    // Starts the program object as main() does; false when the start-up ended it.
    bool Start() {
        app = std::make_unique<CTamsaApp>();
        int exitCode = -1;
        return app->InitInstance(AppOptions{}, exitCode);
    }
    static QWidget* Visible(const char* className) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->inherits(className))
                return w;
        }
        return nullptr;
    }

    // Answers the next modal box with `answer` (run once it is up), as a user would.
    static void WhenABoxOpens(std::function<void(QWidget*)> answer) {
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, answer] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                timer->stop();
                timer->deleteLater();
                answer(box);
            }
        });
        timer->start(20);
    }

    QString IniPath() const { return dir->path() + "/config/Quenmarsh/varlo.ini"; }
    QString AliasesPath() const { return dir->path() + "/share/Quenmarsh/varlo/Aliases.txt"; }
    static QByteArray Bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
    void cleanup() {
        if (app && app->Frame())
            app->Frame()->CloseWithoutQuestion();
        app.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
        QApplication::processEvents();
        qunsetenv("ALSA_CONFIG_PATH");
        dir.reset();
    }

    // --replay takes audio or IQ: IQ by a raw IQ extension, by an IQ option, or a WAV whose
    // name gives the tuned frequency and whose two channels read as IQ.
    void commandLineTellsIqRecordingsFromAudio() {
        const auto wav = [this](const QString& name, int channels, int rate) {
            const QString path = dir->filePath(name);
            SF_INFO info{};
            info.samplerate = rate;
            info.channels = channels;
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
            SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
            std::vector<short> frames(static_cast<size_t>(channels) * 4096, 0);
            sf_writef_short(f, frames.data(), 4096);
            sf_close(f);
            return path;
        };
        const QString raw = dir->filePath("pagers_440M_1.024M.cu8");
        {
            QFile f(raw);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, char(127)));
        }
        const struct {
            QStringList args;
            bool iq;
            int exit;  // -1: accepted
        } cases[] = {
            {{"--replay", raw}, true, -1},
            {{"--replay", wav("SDRSharp_20170122_193812Z_439987500Hz_IQ.wav", 2, 1024000)},
             true,
             -1},
            {{"--replay", wav("scanner_439987500Hz.wav", 1, 22050)}, false, -1},
            {{"--replay", wav("calls.wav", 2, 22050)}, false, -1},
            {{"--freq", "440M"}, false, 2},
            {{"--replay", raw, "--iq-rate", "2.4M"}, true, 2},
        };
        for (const auto& c : cases) {
            AppOptions options;
            int exit = -1;
            const bool accepted =
                CTamsaApp::ParseCommandLine(QStringList{"varlo"} + c.args, options, exit);
            QCOMPARE(accepted, c.exit < 0);
            QCOMPARE(exit, c.exit);
            QCOMPARE(options.iqReplay, c.iq);
        }
    }

    void logoutSavesWithoutAQuestionAndRunsOn() {
        QVERIFY(Start());
        QVERIFY(app->Frame()->isVisible());
        // Nothing new: nothing is written and nothing said.
        QString path;
        // (Lines are looked for, not the whole output: other threads may write too.)
        QVERIFY(!Stderr([&] { path = app->CommitSessionData(); }).contains("varlo:"));
        QVERIFY(path.isEmpty());

        // Unnamed: a new file in the data folder, named by the date and time.
        AddCall(1234567, "first");
        AddCall(7654321, "second");
        const QString said = Stderr([&] { path = app->CommitSessionData(); });
        const QString data = app->Doc().DataDir();
        QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(data) +
                                    "/varlo-\\d{8}-\\d{6}\\.kvx$")
                     .match(path)
                     .hasMatch(),
                 qPrintable(path));
        QVERIFY2(said.contains("varlo: list saved to " + path + "\n"), qPrintable(said));
        QCOMPARE(RecordsIn(path), uint64_t(2));
        QVERIFY(!app->Doc().IsModified());

        // Named (now): the next commit writes the same file again.
        AddCall(42, "third");
        QString again;
        QVERIFY(Stderr([&] {
                    again = app->CommitSessionData();
                }).contains("varlo: list saved to " + path + "\n"));
        QCOMPARE(again, path);
        QCOMPARE(RecordsIn(path), uint64_t(3));

        // A list opened from a file is saved to that file.
        const QString own = dir->path() + "/own.kvx";
        QVERIFY(QFile::copy(path, own));
        app->Commands().Send(res::kCmdFileNew);  // saved above: no question
        QCOMPARE(app->Doc().MessageList().Count(), size_t(0));
        QVERIFY(app->Frame()->OpenList(own));
        AddCall(43, "fourth");
        QCOMPARE(app->CommitSessionData(), own);
        QCOMPARE(RecordsIn(own), uint64_t(4));

        // The logout may still be cancelled: the program runs on.
        QApplication::processEvents();
        QVERIFY(app->Frame()->isVisible());
    }

    // A lost terminal or ssh login (SIGHUP) ends the program as SIGTERM does: the list saved
    // without a question, the window closed.
    void sighupEndsLikeSigterm() {
        Start();
        AddCall(1234567, "before the hang-up");
        const QString said = Stderr([&] {
            ::raise(SIGHUP);
            QTRY_VERIFY(!app->Frame()->isVisible());
        });
        QVERIFY2(said.contains("varlo: list saved to "), qPrintable(said));
        QVERIFY(!app->Doc().IsModified());
    }

    // A start that ends before the settings were read writes neither varlo.ini nor
    // Aliases.txt: a list that cannot be opened (a missing file, a folder, a FIFO), and a
    // stop signal while the question about a wrong line of the list is open. After the
    // signal the start ends at once instead of showing the window.
    void aStartThatEndsEarlyWritesNoneOfTheUsersFiles_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("missing list") << "typo.kvx" << 0 << 1;
        QTest::newRow("folder") << "." << 0 << 1;
        QTest::newRow("FIFO") << "fifo.kvx" << 0 << 1;
        QTest::newRow("SIGTERM at a question") << "wrong.kvx" << SIGTERM << 0;
        QTest::newRow("SIGHUP at a question") << "wrong.kvx" << SIGHUP << 0;
    }
    void aStartThatEndsEarlyWritesNoneOfTheUsersFiles() {
        QFETCH(QString, list);
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        {
            QSettings ini(IniPath(), QSettings::IniFormat);
            ini.setValue("Settings/filter", "mine");
            ini.setValue("Settings/tcpipport", 9123);
            ini.setValue("Window/Col0", 77);
            ini.setValue("Window size/Rect", "0010 0020 0700 0500");
        }
        QVERIFY(QDir().mkpath(QFileInfo(AliasesPath()).absolutePath()));
        QFile aliases(AliasesPath());
        QVERIFY(aliases.open(QIODevice::WriteOnly));
        aliases.write("1234567\t0\tFire\t\r\n");
        aliases.close();
        const QByteArray iniBefore = Bytes(IniPath());
        const QByteArray aliasesBefore = Bytes(AliasesPath());
        QVERIFY(::mkfifo(QFile::encodeName(dir->path() + "/fifo.kvx").constData(), 0600) == 0);
        QFile wrong(dir->path() + "/wrong.kvx");
        QVERIFY(wrong.open(QIODevice::WriteOnly));
        wrong.write("not a record\r\n0\t6553f100\t13\t1\t12d687\t3\t2\tcall\r\n");
        wrong.close();

        AppOptions options;
        options.listFile = dir->path() + "/" + list;
        QString said;
        WhenABoxOpens([signal](QWidget* box) {
            if (signal != 0)
                ::raise(signal);  // the program closes the box itself
            else
                box->close();
        });
        app = std::make_unique<CTamsaApp>();
        int code = -1;
        const QString err = Stderr([&] { QVERIFY(!app->InitInstance(options, code)); });
        QCOMPARE(code, exitCode);
        app.reset();
        QCOMPARE(Bytes(IniPath()), iniBefore);
        QCOMPARE(Bytes(AliasesPath()), aliasesBefore);
        Q_UNUSED(err);
    }

    // A start-up message (here the missing driver library) waits for the start-up's end: it
    // never runs inside the splash's painting or holds the start, the splash has closed
    // before it shows, and the splash still closes on time when no message comes.
    void startUpMessagesShowAfterTheStartAndCloseTheSplash() {
        qputenv("VARLO_KVX_PATH", (dir->path() + "/missing/libkvx.so").toUtf8());
        OpenUserSettings()->setValue("Settings/usecom", 1);
        int boxesDuringStart = 0;
        QTimer watch;
        watch.setInterval(50);
        connect(&watch, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++boxesDuringStart;
                box->close();
            }
        });
        watch.start();
        QElapsedTimer took;
        took.start();
        QVERIFY(Start());
        watch.stop();
        QCOMPARE(boxesDuringStart, 0);
        QVERIFY(took.elapsed() < 4000);

        QString shown;
        bool splashUnder = true;
        QTimer answer;
        answer.setInterval(20);
        connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                if (shown.isEmpty()) {
                    shown = box->text();
                    splashUnder = Visible("varlo::CSplashWnd") != nullptr;
                }
                box->close();
            }
        });
        answer.start();
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 5000);
        QCOMPARE(shown, res::Tr(res::kStrDriverMissing));
        QVERIFY(!splashUnder);
        QVERIFY(app->Splash() == nullptr);
    }

    void splashClosesOnTime() {
        OpenUserSettings()->setValue("Settings/usesndcrd", 1);  // the file-backed card
        QVERIFY(Start());
        QVERIFY(app->Notice() == nullptr);
        QVERIFY(app->Splash() != nullptr);
        QVERIFY(app->Splash()->isVisible());
        QTest::qWait(4000);
        QVERIFY(app->Splash() != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(app->Splash() == nullptr, 2500);
    }

    // A first start with the defaults (no receiver switched on) says so once, in a notice
    // that shows the way to the page, and in the status bar for as long as it lasts.
    void noReceiverIsNoticedOnce() {
        QVERIFY(Start());
        QTRY_VERIFY_WITH_TIMEOUT(app->Notice() != nullptr && app->Notice()->isVisible(), 3000);
        // (The box shows the text's CR LF line ends as plain line ends.)
        QCOMPARE(app->Notice()->Text(),
                 res::Tr(res::kStrNoReceiverNotice).replace(QStringLiteral("\r\n"), "\n"));
        QVERIFY(app->Notice()->Text().contains("Hardware & Co."));
        QVERIFY(app->Splash() == nullptr);
        QVERIFY(app->Frame()->StatusBar()->InputPane()->isVisibleTo(app->Frame()));
        QCOMPARE(app->Frame()->StatusBar()->InputText(), res::Tr(res::kStrNoReceiverPane));
        app->Notice()->close();
        // Switching the sound card on names it in the pane; the notice does not come again.
        app->Doc().Holders().hardware.usesndcrd = 1;
        app->Doc().SaveSettings();
        QVERIFY(app->Frame()->StatusBar()->InputText().startsWith("Sound card: "));
        app->Doc().Holders().hardware.usesndcrd = 0;
        app->Doc().SaveSettings();
        QCOMPARE(app->Frame()->StatusBar()->InputText(), res::Tr(res::kStrNoReceiverPane));
        QTest::qWait(100);
        QVERIFY(!app->Notice()->isVisible());
    }

    // The MQTT output's reports show in the status bar, its state in a pane and the whole
    // report as the pane's tool tip, in the user's language: a broker that nobody answers
    // for, and a station name with a control character, refused before the library sees it.
    void mqttReportsShowInTheStatusBar_data() {
        QTest::addColumn<bool>("german");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QString>("report");
        QTest::newRow("no broker") << false << "north"
                                   << "MQTT: no broker"
                                   << "MQTT: cannot reach the broker at 127.0.0.1:";
        QTest::newRow("kein Broker") << true << "north"
                                     << "MQTT: kein Broker"
                                     << "MQTT: Broker 127.0.0.1:";
        QTest::newRow("control character")
            << false << "north\x01"
            << "MQTT: off"
            << "MQTT: the output is off: the station name 'north\\x01' holds a control character";
        QTest::newRow("Steuerzeichen") << true << "north\x01"
                                       << "MQTT: aus"
                                       << "MQTT: die Ausgabe ist aus: the station name";
    }
    void mqttReportsShowInTheStatusBar() {
        QFETCH(bool, german);
        QFETCH(QString, station);
        QFETCH(QString, pane);
        QFETCH(QString, report);
        res::SetLanguage(german ? res::Language::kGerman : res::Language::kEnglish);
        // A port nobody listens on.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        {
            auto s = OpenUserSettings();
            s->setValue("Mqtt/mqttenable", 1);
            s->setValue("Mqtt/mqtthost", "127.0.0.1");
            s->setValue("Mqtt/mqttport", port);
            s->setValue("Mqtt/mqttstation", station);
        }
        QVERIFY(Start());
        QLabel* mqtt = app->Frame()->StatusBar()->MqttPane();
        QTRY_VERIFY_WITH_TIMEOUT(mqtt->isVisibleTo(app->Frame()), 5000);
        QCOMPARE(mqtt->text(), pane);
        QVERIFY2(mqtt->toolTip().startsWith(report), qPrintable(mqtt->toolTip()));
        res::SetLanguage(res::Language::kEnglish);
    }

    // Fifty later starts each hand over a list with a wrong line while the question about the
    // first is open: the questions do not stack; after the first only the newest list is
    // opened (and asked about, after the question whether to append it).
    void manyHandedOverListsAskOneQuestionAtATime() {
        OpenUserSettings()->setValue("Settings/usesndcrd", 1);  // no notice about receivers
        constexpr int kLists = 50;
        QStringList lists;
        for (int i = 0; i < kLists; ++i) {
            lists << dir->path() + QStringLiteral("/wrong%1.kvx").arg(i);
            QFile f(lists.back());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a record\r\n0\t6553f100\t13\t1\t12d687\t3\t2\tcall " +
                    QByteArray::number(i) + "\r\n");
        }
        QVERIFY(Start());
        int sent = 0;
        int questions = 0;
        int deepest = 0;
        // Requests go out one by one from the event loop, also inside a question's own loop;
        // a question is answered ("continue loading") once every request is out.
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] {
            int open = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                open += w->isVisible() && qobject_cast<QMessageBox*>(w) != nullptr;
            deepest = std::max(deepest, open);
            if (sent < kLists) {
                SingleInstance later;
                later.Claim(res::kCmdShowInstance, lists[sent++]);
                return;
            }
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr && !box->property("answered").toBool()) {
                box->setProperty("answered", true);
                // "Append to existing List?": no, the list replaces the open one.
                if (box->text() == res::Tr(res::kStrAppendToList)) {
                    box->done(QMessageBox::No);
                    return;
                }
                ++questions;
                box->done(QMessageBox::Yes);
            }
        });
        tick.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(
            sent == kLists && questions > 0 && QApplication::activeModalWidget() == nullptr &&
                QString::fromStdString(app->Doc().PathName()).endsWith("wrong49.kvx"),
            20000);
        QTest::qWait(300);
        tick.stop();
        QCOMPARE(deepest, 1);
        QVERIFY2(questions <= 2, qPrintable(QString::number(questions)));
        QCOMPARE(app->Doc().MessageList().Count(), size_t(1));
    }

    // With a filter set, the 10-second reminder is up at once and no splash covers it.
    void theFilterReminderIsNotCoveredByTheSplash() {
        OpenUserSettings()->setValue("Settings/filterfct", 1);
        QVERIFY(Start());
        QVERIFY(app->Frame()->View()->MessageBox().isVisible());
        QVERIFY(app->Splash() == nullptr || !app->Splash()->isVisible());
        QTest::qWait(200);
        QVERIFY(Visible("varlo::CSplashWnd") == nullptr);
    }

    // SIGTERM while a start-up message is open ends the program through the shutdown order:
    // the list is saved, the window closes, and no tip of the day opens after it.
    void sigtermDuringAStartUpMessageEndsTheProgram() {
        qputenv("VARLO_KVX_PATH", (dir->path() + "/missing/libkvx.so").toUtf8());
        OpenUserSettings()->setValue("Tip/StartUp", 0);
        OpenUserSettings()->setValue("Settings/usecom", 1);
        QVERIFY(Start());
        bool signalled = false;
        int tips = 0;
        QTimer act;
        act.setInterval(20);
        connect(&act, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != nullptr && modal->objectName() == "tipDialog") {
                ++tips;
                modal->close();
            } else if (qobject_cast<QMessageBox*>(modal) != nullptr && !signalled) {
                signalled = true;
                AddCall(1234567, "during the box");
                ::raise(SIGTERM);
            }
        });
        act.start();
        QString said;
        said = Stderr([&] {
            QTRY_VERIFY_WITH_TIMEOUT(signalled && !app->Frame()->isVisible(), 10000);
            QTest::qWait(300);
        });
        QVERIFY(signalled);
        QCOMPARE(tips, 0);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        const int at = said.indexOf("varlo: list saved to ");
        QVERIFY2(at >= 0, qPrintable(said));
        const QString path = said.mid(at + 21).section('\n', 0, 0).trimmed();
        QCOMPARE(RecordsIn(path), uint64_t(1));
    }
};

QTEST_MAIN(AppTest)
#include "app_test.moc"
