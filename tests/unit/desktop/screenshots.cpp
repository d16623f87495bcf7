// Screenshots of the desktop program's own dialogs (tip of the day, about box, Find, the
// self-closing message box) and of the main window (sorted, and as a first start places it)
// in English and German, and the check that no label or button is
// drawn narrower than its text needs or sticks out of its window, and that no text is left
// in the other language. Run under a real X server (xvfb-run) by CTest; the PNGs go to the
// folder given as the first argument. Main thread.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMap>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "about_dlg.h"
#include "command_table.h"
#include "find_dialog.h"
#include "main_frame.h"
#include "my_message_box.h"
#include "my_status_bar.h"
#include "qt_texts.h"
#include "resource_texts.h"
#include "settings_store.h"
#include "tamsa_doc.h"
#include "tamsa_view.h"
#include "tip_dlg.h"

namespace varlo {
namespace {

int failures = 0;

QString TextOf(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    return {};
}

// Every visible label and button lies inside the window and gets the width its text needs;
// in German none shows one of `english` (texts the English dialog had that German must not).
void Check(QWidget& window, const QString& name, const QStringList& english) {
    const QRect inside = window.rect();
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisible() || !(qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)))
            continue;
        const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
        if (!inside.contains(r)) {
            std::fprintf(stderr, "%s: \"%s\" sticks out of the window\n", qPrintable(name),
                         qPrintable(TextOf(w)));
            ++failures;
        }
        auto* label = qobject_cast<QLabel*>(w);
        if (!(label && label->wordWrap()) && w->width() + 1 < w->minimumSizeHint().width()) {
            std::fprintf(stderr, "%s: \"%s\" is cut off (%d < %d)\n", qPrintable(name),
                         qPrintable(TextOf(w)), w->width(), w->minimumSizeHint().width());
            ++failures;
        }
        if (english.contains(TextOf(w))) {
            std::fprintf(stderr, "%s: \"%s\" is not translated\n", qPrintable(name),
                         qPrintable(TextOf(w)));
            ++failures;
        }
    }
}

// The texts of the window's labels and buttons that hold a letter.
QStringList Texts(QWidget& window) {
    QStringList texts;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        const QString t = TextOf(w);
        if (t.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3}"))))
            texts << t;
    }
    return texts;
}

void Shoot(QWidget& window, const QString& dir, const QString& name, const QStringList& english) {
    window.show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    Check(window, name, english);
    if (!window.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) {
        std::fprintf(stderr, "%s: cannot save\n", qPrintable(name));
        ++failures;
    }
    window.hide();
}

// The main window with a few calls, sorted by the Message column (the header shows it), on
// settings of its own. Only shot: the status bar's panes are sized by their own texts.
void ShootSortedWindow(const QString& dir, const QString& lang) {
    QTemporaryDir folder;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path() + "/config");
    CTamsaDoc doc(nullptr, folder.path() + "/data");
    CommandTable commands;
    CMainFrame frame(doc, commands, [] { return OpenUserSettings(); });
    frame.View()->FirstInitialUpdate();
    const char* const texts[] = {"Probealarm Feuerwehr", "ALARM Wache 2", "Zugausfall 7:45",
                                 "Besprechung morgen"};
    uint32_t address = 1234560;
    for (const char* text : texts) {
        CMsg m;
        m.kind = 3 | 1u << 4;
        m.rateIndex = 1;
        m.address = address++;
        m.function = 3;
        m.msgType = 2;
        m.text = text;
        doc.AddMessage(m);
    }
    doc.UpdateAllViews();
    frame.resize(1000, 420);
    frame.show();
    frame.View()->Tree()->horizontalHeader()->sectionClicked(7);
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    if (!frame.grab().save(dir + QStringLiteral("/mainwindow-sorted-") + lang +
                           QStringLiteral(".png"))) {
        std::fprintf(stderr, "mainwindow-sorted-%s: cannot save\n", qPrintable(lang));
        ++failures;
    }
    frame.CloseWithoutQuestion();
}

// The main window as a first start places it (no stored placement), with the input pane that
// shows once the settings apply: every pane and button must fit (checked as the dialogs are).
void ShootFirstStart(const QString& dir, const QString& lang) {
    QTemporaryDir folder;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path() + "/config");
    CTamsaDoc doc(nullptr, folder.path() + "/data");
    CommandTable commands;
    CMainFrame frame(doc, commands, [] { return OpenUserSettings(); });
    frame.View()->FirstInitialUpdate();
    frame.ActivateFirstTime();
    frame.StatusBar()->SetInputText(res::Tr(res::kStrNoReceiverPane));
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    const QString name = QStringLiteral("mainwindow-first-start-") + lang;
    Check(frame, name, {});
    if (!frame.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) {
        std::fprintf(stderr, "%s: cannot save\n", qPrintable(name));
        ++failures;
    }
    frame.CloseWithoutQuestion();
}

// Shoots every dialog in one language; returns the texts each showed, by name.
QMap<QString, QStringList> ShootAll(const QString& dir, const QString& lang,
                                    const QMap<QString, QStringList>& english) {
    QMap<QString, QStringList> shown;
    QTemporaryDir settings;
    const auto store = [&settings] {
        return std::make_unique<QSettings>(settings.path() + "/varlo.ini", QSettings::IniFormat);
    };
    const QString tips =
        QStringLiteral(VARLO_RESOURCES_DIR "/") +
        (lang == "de" ? QStringLiteral("tipsde.txt") : QStringLiteral("tipseng.txt"));
    {
        CTipDlg tip(store(), tips);
        const QString name = "tip-" + lang;
        Shoot(tip, dir, name, english.value("tip"));
        shown["tip"] = Texts(tip);
    }
    {
        CAboutDlg about([](int) {});
        Shoot(about, dir, "about-" + lang, english.value("about"));
        shown["about"] = Texts(about);
    }
    {
        QWidget owner;
        CFindDialog find(QStringLiteral("Fire"), &owner);
        Shoot(find, dir, "find-" + lang, english.value("find"));
        shown["find"] = Texts(find);
    }
    {
        CMyMessageBox box;
        box.ShowMessage(res::kStrNoFurtherMatches);
        Shoot(box, dir, "messagebox-" + lang, english.value("messagebox"));
        shown["messagebox"] = Texts(box);
        box.close();
    }
    ShootSortedWindow(dir, lang);
    ShootFirstStart(dir, lang);
    return shown;
}

}  // namespace
}  // namespace varlo

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(dir);
    using namespace varlo;
    res::SetLanguage(res::Language::kEnglish);
    QMap<QString, QStringList> english = ShootAll(dir, "en", {});
    // Texts the resource table has the same in both languages are no fault.
    const QStringList same = {QStringLiteral("&OK"), QStringLiteral("OK"), QStringLiteral("Varlo"),
                              QStringLiteral("&Update?"), QStringLiteral("&Feedback!")};
    for (QStringList& texts : english) {
        for (const QString& s : same)
            texts.removeAll(s);
    }
    res::SetLanguage(res::Language::kGerman);
    ShootAll(dir, "de", english);
    std::fprintf(stderr, "%d problem(s); screenshots in %s\n", failures, qPrintable(dir));
    return failures == 0 ? 0 : 1;
}
