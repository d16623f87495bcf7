// The whole program object in-process (offscreen): started as main() starts it, with a
// file-backed ALSA card and the driver library built here, then the session manager's
// commit before a logout: the list is saved without a question, the path goes to stderr and
// the program runs on.
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "command_table.h"
#include "list_file.h"
#include "main_frame.h"
#include "resource_texts.h"
#include "tamsa_app.h"
#include "tamsa_doc.h"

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
        app = std::make_unique<CTamsaApp>();
        int exitCode = -1;
        QVERIFY(app->InitInstance(AppOptions{}, exitCode));
        QVERIFY(app->Frame()->isVisible());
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

    void logoutSavesWithoutAQuestionAndRunsOn() {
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
};

QTEST_MAIN(AppTest)
#include "app_test.moc"
