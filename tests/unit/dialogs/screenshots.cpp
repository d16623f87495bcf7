// Screenshots of every settings page and dialog and of the Print Preview in English and
// German, and the check that no label, box or button is drawn smaller than its text needs or
// sticks out of its window.
// Run under a real X server (xvfb-run) by CTest; the PNGs go to the folder given as the
// first argument. Main thread.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPrinter>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

#include "entry_alias_dialog.h"
#include "list_commands.h"
#include "property_sheet.h"
#include "resource_texts.h"
#include "settings_sheets.h"
#include "tamsa_doc.h"
#include "temp_dir.h"
#include "tx_dialog.h"

namespace varlo {
namespace {

// Counts every problem found by CheckNothingCutOff and Shoot across both languages; main turns any
// nonzero count into exit code 1, so a single cut-off control fails the CTest run.
int failures = 0;

// Turns the event loop five times so the layout, resize and paint events queued by showing and
// resizing are handled before any geometry is measured or the window is grabbed.
void Settle() {
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Every visible text-bearing control gets at least the width its text needs and lies inside
// the window.
void CheckNothingCutOff(QWidget& window, const QString& name) {
    const QRect inside = window.rect();
    // findChildren searches recursively, so controls nested in group boxes, tab pages and the
    // button box are checked as well.
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // Controls on tabs that are not current are hidden and skipped; each page is therefore
        // checked only in the shot where it is the active one.
        if (!w->isVisible())
            continue;
        // Only these four kinds are tested; line edits, spin boxes and other widgets never count
        // as failures here.
        const bool text = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                          qobject_cast<QComboBox*>(w) || qobject_cast<QGroupBox*>(w);
        if (!text)
            continue;
        // mapTo gives the child's top-left corner in window coordinates, and with its size this
        // forms the rectangle tested; e.g. a 100 px button at x 350 in a 400 px wide window
        // reaches 450 and is reported.
        const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
        if (!inside.contains(r)) {
            std::fprintf(stderr, "%s: %s sticks out of the window\n", qPrintable(name),
                         qPrintable(w->objectName() + w->metaObject()->className()));
            ++failures;
        }
        // A word-wrapping label may legitimately be narrower than its one-line size hint, so it
        // only gets the stick-out test.
        auto* label = qobject_cast<QLabel*>(w);
        if (label && label->wordWrap())
            continue;
        // One pixel of slack: with a hint of 100, width 99 passes and width 98 is reported.
        if (w->width() + 1 < w->minimumSizeHint().width()) {
            // Only labels and buttons print their text; for a combo or group box t stays empty and
            // only the two widths are shown.
            QString t;
            if (label)
                t = label->text();
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                t = b->text();
            std::fprintf(stderr, "%s: \"%s\" is cut off (%d < %d)\n", qPrintable(name),
                         qPrintable(t), w->width(), w->minimumSizeHint().width());
            ++failures;
        }
    }
}

// `size` empty: the window's own size.
void Shoot(QWidget& window, const QString& dir, const QString& name, QSize size = QSize()) {
    window.show();
    // A default-constructed QSize is empty, so adjustSize sizes the window from its size hint; the
    // Print Preview passes a fixed size instead.
    if (size.isEmpty())
        window.adjustSize();
    else
        window.resize(size);
    Settle();
    CheckNothingCutOff(window, name);
    // Saved as dir/name.png, e.g. en-pocsag-decoder.png; a failed save counts as one failure.
    if (!window.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) {
        std::fprintf(stderr, "%s: cannot save\n", qPrintable(name));
        ++failures;
    }
    window.hide();
}

// Fixed lambdas give the sheets the same device and port lists and the same counts on every run,
// so the shots can be compared between runs.
void ShootAll(const QString& dir, const QString& lang, CTamsaDoc& doc) {
    SheetContext context;
    context.doc = &doc;
    context.driverOpen = [] { return false; };
    context.deviceNames = [] { return std::vector<std::string>{"hw:0 HDA Intel PCH", "hw:1 USB"}; };
    context.serialPorts = [] { return std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0"}; };
    context.overrunCount = [] { return 3u; };
    doc.Engine().receivedCount = 200;
    doc.Engine().incorrectCount = 7;
    doc.Holders().options.enabletcpip = 1;

    // The position in this array is the page index passed to SetActivePage, so its order must
    // follow the sheet's page order.
    static const char* const kPocsag[] = {"decoder", "encoder", "hardware", "statistic"};
    CSet pocsag(context);
    for (int page = 0; page < 4; ++page) {
        // A fresh sheet for every page; the unique_ptr destroys it at the end of each pass.
        std::unique_ptr<CPropertySheet> sheet(pocsag.Create(nullptr));
        sheet->SetActivePage(page);
        Shoot(*sheet, dir, lang + QStringLiteral("-pocsag-") + kPocsag[page]);
    }
    static const char* const kGeneral[] = {"listmanagement", "filter", "options"};
    CSetGeneral general(context);
    for (int page = 0; page < 3; ++page) {
        std::unique_ptr<CPropertySheet> sheet(general.Create(nullptr));
        sheet->SetActivePage(page);
        Shoot(*sheet, dir, lang + QStringLiteral("-general-") + kGeneral[page]);
    }
    CTxDialog tx(doc.Holders().tx);
    Shoot(tx, dir, lang + QStringLiteral("-transmit"));
    CEntryAlias alias({1234567, 0, "Feuerwache", "/usr/share/sounds/alarm.wav"});
    Shoot(alias, dir, lang + QStringLiteral("-alias"));

    // Print Preview of the short list the document holds.
    QPrinter printer;
    CPrintCommands print(printer);
    ListCommandContext list;
    list.doc = &doc;
    // Shot from inside the callback, the point at which Preview hands over its dialog, at a fixed
    // 900 x 760.
    print.Preview(list, QStringLiteral("calls.tam"), [&](QDialog& preview) {
        Shoot(preview, dir, lang + QStringLiteral("-printpreview"), QSize(900, 760));
    });
}

// A few calls in the list, as received.
void AddCalls(CTamsaDoc& doc) {
    const struct {
        uint32_t address, function, type;
        const char* text;
    } calls[] = {{1234567, 3, 2, "Fire at the mill, Hauptstrasse 12"},
                 {4711, 1, 1, "0815-4711"},
                 {2097151, 0, 0, ""},
                 {80005, 3, 2, "Routine test of the siren network"}};
    // All four are added first and then dispatched with a single command.
    for (const auto& c : calls) {
        CMsg m;
        m.kind = 3 | (1u << 4);
        m.rateIndex = 1;
        m.address = c.address;
        m.function = c.function;
        m.msgType = c.type;
        m.text = c.text;
        doc.AddMessage(m);
    }
    doc.OnCommand(kIdDispatchNewMessages);
}

}  // namespace
}  // namespace varlo

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // mkpath also creates missing parent folders and succeeds if the folder already exists.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(dir);
    varlo::test::TempDir data;
    varlo::CTamsaDoc doc(nullptr, QString::fromStdString(data.Path()));
    // A fixed clock gives every message the same time on every run.
    doc.MessageList().SetClock([] { return int64_t{1700000000}; });
    varlo::AddCalls(doc);
    // The language is set before each ShootAll because the sheets and dialogs are built inside it;
    // the calls were added once, so both languages show the same list.
    varlo::res::SetLanguage(varlo::res::Language::kEnglish);
    varlo::ShootAll(dir, QStringLiteral("en"), doc);
    varlo::res::SetLanguage(varlo::res::Language::kGerman);
    varlo::ShootAll(dir, QStringLiteral("de"), doc);
    std::fprintf(stderr, "%d problem(s); screenshots in %s\n", varlo::failures, qPrintable(dir));
    return varlo::failures == 0 ? 0 : 1;
}
