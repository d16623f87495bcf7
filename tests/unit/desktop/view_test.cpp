// The monitor list view on a real document: the columns and their widths, Delete and Rebuild,
// Stop and catch-up, the font command's widths, the mode and bit-rate buttons' pressed states,
// the context menu, and the shutdown's settings. The order, Find and the rows' places are in
// view_list_test.cpp.
#include <QApplication>
#include <QDateTime>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <ctime>

#include "command_table.h"
#include "monitor_model.h"
#include "monitor_sort.h"
#include "record_format.h"
#include "resource_texts.h"
#include "tamsa_view.h"
#include "text_codec.h"
#include "view_fixture.h"

using namespace varlo;

class ViewTest : public test::ViewFixture {
    Q_OBJECT

  private slots:
    void init() { SetUpView(); }
    void cleanup() { TearDownView(); }

    void headersAndCellsFollowTheColumns() {
        f->Add(42, "Hello", 0, 2, 1, 1);
        QCOMPARE(view->Model()->headerData(4, Qt::Horizontal).toString(), QString("Address"));
        QCOMPARE(Cell(0, 1), QString("CH1"));
        QCOMPARE(Cell(0, 2), QString("QUIX"));
        QCOMPARE(Cell(0, 3), QString("512"));
        QCOMPARE(Cell(0, 4), QString("0000042"));
        QCOMPARE(Cell(0, 6), QString("1 (Alpha)"));
        QCOMPARE(Cell(0, 7), QString("Hello"));
        QVERIFY(!view->Model()->index(0, 0).data(Qt::DecorationRole).isNull());
        // The Type column starts hidden at width 0; the other default widths grow with the
        // desktop font standing in for the 8-pixel default.
        const int h = QFontInfo(QApplication::font()).pixelSize();
        QCOMPARE(view->Tree()->horizontalHeader()->sectionSize(2), 0);
        QCOMPARE(view->Tree()->horizontalHeader()->sectionSize(7), 1000 * std::max(h, 8) / 8);
    }

    // Default widths scale with the stand-in font's height over 8; changed ones stay.
    void defaultWidthsScaleWithTheStandInFont() {
        const int stored[8] = {90, 50, 0, 40, 61, 60, 75, 1000};
        QCOMPARE(CTamsaView::ScaledDefaultWidths(stored, 12),
                 (std::vector<int>{135, 75, 0, 60, 61, 90, 75, 1500}));
        QCOMPARE(CTamsaView::ScaledDefaultWidths(stored, 8),
                 (std::vector<int>{90, 50, 0, 40, 61, 60, 75, 1000}));
        QCOMPARE(CTamsaView::ScaledDefaultWidths(stored, 6),
                 (std::vector<int>{90, 50, 0, 40, 61, 60, 75, 1000}));
        // The first start: the Time column shows the call's icon and the whole time text in
        // the list's font, with the cell's margins.
        // In the locale's own time format, as the program shows it.
        CTamsaDoc::InstallLocaleTimeFormatter();
        view.reset();
        f->doc = std::make_unique<CTamsaDoc>(nullptr, f->dir.path() + "/data");
        f->doc->MessageList().SetClock([this] { return f->now; });
        view = std::make_unique<CTamsaView>(*f->doc, *commands);
        view->FirstInitialUpdate();
        f->Add(1, "x");
        // A two-digit day in a wide month (a narrow sample once cut "14 Dec 2026 11:3...").
        f->now = QDateTime(QDate(2026, 12, 14), QTime(11, 34, 56)).toSecsSinceEpoch();
        f->Add(2, "y");
        const QFontMetrics metrics(view->Tree()->font());
        const int icon = view->Tree()->style()->pixelMetric(QStyle::PM_SmallIconSize);
        for (int row = 0; row < 2; ++row) {
            QVERIFY2(view->Tree()->horizontalHeader()->sectionSize(0) >=
                         metrics.horizontalAdvance(Cell(row, 0)) + icon + 12,
                     qPrintable(Cell(row, 0)));
        }
        SetTimeFormatter({});
        QVERIFY(view->Tree()->horizontalHeader()->sectionSize(6) >=
                metrics.horizontalAdvance("3 (Alpha)"));
        // A font of the user's own: the stored widths as they are.
        {
            QSettings store(QSettings::IniFormat, QSettings::UserScope, "Quenmarsh", "varlo");
            store.setValue("Window/FontName", "DejaVu Sans");
            store.setValue("Window/FontHeight", -20);
        }
        CommandTable otherCommands;
        CTamsaView other(*f->doc, otherCommands);
        other.FirstInitialUpdate();
        QCOMPARE(other.Tree()->horizontalHeader()->sectionSize(0), 90);
    }

    void deleteAsksRemovesAndRebuildBringsBack() {
        f->Add(1, "one");
        f->Add(2, "two");
        f->Add(3, "three");
        view->Tree()->clearSelection();
        commands->Send(res::kCmdDelete);
        QCOMPARE(confirmations, 0);  // nothing selected: no question
        Select({0, 2});
        confirmAnswer = false;
        commands->Send(res::kCmdDelete);
        QCOMPARE(confirmations, 1);
        QCOMPARE(view->Model()->rowCount(), 3);
        confirmAnswer = true;
        // The Delete key runs the command too.
        QTest::keyClick(view->Tree(), Qt::Key_Delete);
        QCOMPARE(confirmations, 2);
        QCOMPARE(Column(7), QStringList({"two"}));
        QCOMPARE(f->doc->MessageList().Count(), size_t(3));
        commands->Send(res::kCmdUpdate);
        QCOMPARE(Column(7), QStringList({"one", "two", "three"}));
    }

    void stopHoldsTheListAndCatchesUp() {
        QString counter;
        connect(f->doc.get(), &CTamsaDoc::messageCountChanged, this,
                [&counter](const QString& text) { counter = text; });
        f->Add(1, "one");
        QCOMPARE(counter, QString("Messages:  1/1"));
        commands->Send(res::kCmdStop);
        QVERIFY(commands->Action(res::kCmdStop)->isChecked());
        f->Add(2, "two");
        f->Add(3, "three");
        QCOMPARE(view->Model()->rowCount(), 1);
        QCOMPARE(counter, QString("Messages:  1/1"));
        commands->Send(res::kCmdStop);
        QVERIFY(!commands->Action(res::kCmdStop)->isChecked());
        QCOMPARE(view->Model()->rowCount(), 3);
        QCOMPARE(counter, QString("Messages:  3/3"));
    }

    void fontResetsTheWidthsAndShowsType() {
        const std::vector<int> w = CTamsaView::WidthsForCharHeight(10, 19);
        QCOMPARE(w, (std::vector<int>{190, 60, 70, 50, 70, 70, 70, 3000}));
        // Widths are taken modulo 65536.
        QCOMPARE(CTamsaView::WidthsForCharHeight(300, 19)[7], 300 * 300 % 65536);
        QFont font("DejaVu Sans");
        font.setPixelSize(14);
        view->ApplyChosenFont(font);
        QCOMPARE(view->Tree()->horizontalHeader()->sectionSize(2), 7 * 14);
        QCOMPARE(view->Tree()->horizontalHeader()->sectionSize(1), 6 * 14);
    }

    void modeAndRateButtonsShowTheSettings() {
        commands->Send(res::kCmdModeQuix);
        const DecoderValues& d = f->doc->Holders().decoder;
        QCOMPARE(f->doc->Holders().type, 0);
        QCOMPARE((std::vector<int>{d.fct0, d.fct1, d.fct2, d.fct3}),
                 (std::vector<int>{1, 2, 1, 2}));
        const int modes[] = {res::kCmdModeQuix, res::kCmdModeTmobil, res::kCmdModeTelmi,
                             res::kCmdModeAuto};
        auto pressed = [&] {
            QList<int> ids;
            for (int id : modes)
                if (commands->Action(id)->isChecked())
                    ids << id;
            return ids;
        };
        QCOMPARE(pressed(), QList<int>{res::kCmdModeQuix});
        commands->Send(res::kCmdModeTmobil);
        QCOMPARE(f->doc->Holders().decoder.skyper, 1);
        QCOMPARE(pressed(), QList<int>{res::kCmdModeTmobil});
        // A table that matches no preset presses none, whatever `type` says.
        f->doc->Holders().decoder.fct0 = 2;
        commands->UpdateStates();
        QCOMPARE(pressed(), QList<int>{});
        commands->Send(res::kCmdModeAuto);
        QCOMPARE(f->doc->Holders().decoder.skyper, 1);  // auto leaves Skyper as it was
        QCOMPARE(pressed(), QList<int>{res::kCmdModeAuto});

        commands->Send(res::kCmdRate512);
        QCOMPARE(f->doc->Holders().decoder.rxbitrate, 2);
        QCOMPARE(int(f->doc->Engine().rateMask), 1);
        QVERIFY(commands->Action(res::kCmdRate512)->isChecked());
        QVERIFY(!commands->Action(res::kCmdRateAuto)->isChecked());
        // DCD and the channel lamps are greyed without a locked decoder.
        QVERIFY(!commands->Action(res::kCmdDcd)->isEnabled());
        QVERIFY(!commands->Action(res::kCmdLevelLeft)->isEnabled());
        f->doc->Engine().Decoder(0, 1).quality = 5;
        commands->UpdateStates();
        QVERIFY(commands->Action(res::kCmdLevelLeft)->isEnabled());
        QVERIFY(!commands->Action(res::kCmdLevelRight)->isEnabled());
    }

    void contextMenuGreysTransmitWithoutSerialPort() {
        commands->SetHandler(res::kCmdTransmit, [] {});
        auto transmitEnabled = [&] {
            QMenu menu;
            commands->FillPopup(&menu, res::ContextMenu(), [this](int id) {
                return id != res::kCmdTransmit || f->doc->Holders().hardware.usecom != 0;
            });
            QStringList texts;
            for (QAction* a : menu.actions())
                texts << a->text();
            [&] {
                QCOMPARE(texts, QStringList({"&Copy", "&Delete", "&Find", "&Transmit",
                                             "&Properties", "E&xit"}));
            }();
            return menu.actions()[3]->isEnabled();
        };
        f->doc->Holders().hardware.usecom = 0;
        QVERIFY(!transmitEnabled());
        f->doc->Holders().hardware.usecom = 1;
        QVERIFY(transmitEnabled());
    }

    // Stored values from a hand-edited file at their extremes: negative widths fall back to
    // the column's default (they would hide it), huge ones and font heights are bounded.
    void storedWidthsAndFontHeightsAreBounded() {
        const struct {
            int col0, col7, height;
            int width0, width7, pixels;
        } cases[] = {
            {-5, -99999, -12, 90, 1000, 12},
            {99999, 2147483647, 99999, 4000, 4000, 200},
            {10, 0, -2147483647 - 1, 10, 0, 200},
            {0, 5, 0, 0, 5, 4},
        };
        for (const auto& c : cases) {
            view.reset();  // its shutdown writes the widths in force
            QSettings store(QSettings::IniFormat, QSettings::UserScope, "Quenmarsh", "varlo");
            store.setValue("Window/Col0", c.col0);
            store.setValue("Window/Col7", c.col7);
            store.setValue("Window/FontName", "DejaVu Sans");
            store.setValue("Window/FontHeight", c.height);
            store.sync();
            f->doc = std::make_unique<CTamsaDoc>(nullptr, f->dir.path() + "/data");
            view = std::make_unique<CTamsaView>(*f->doc, *commands);
            view->FirstInitialUpdate();
            QHeaderView* header = view->Tree()->horizontalHeader();
            QCOMPARE(header->sectionSize(0), c.width0);
            QCOMPARE(header->sectionSize(7), c.width7);
            QCOMPARE(view->Tree()->font().pixelSize(), c.pixels);
        }
    }

    void shutdownStoresWidthsAndSaves() {
        view->Tree()->horizontalHeader()->resizeSection(2, 77);
        QFont font("DejaVu Sans");
        font.setPixelSize(15);
        font.setBold(true);
        view->Tree()->setFont(font);
        view->ShutDown();
        QSettings store(QSettings::IniFormat, QSettings::UserScope, "Quenmarsh", "varlo");
        QCOMPARE(store.value("Window/Col2").toInt(), 77);
        QCOMPARE(store.value("Window/FontHeight").toInt(), -15);
        QCOMPARE(store.value("Window/FontWeight").toInt(), 700);
        QCOMPARE(store.value("Window/FontName").toString(), QString("DejaVu Sans"));
        // A second shutdown (the window's destructor) does nothing more.
        view->ShutDown();
    }

    // Widths the view fitted itself are stored as the defaults they came from, so that a start
    // in a language with a longer time fits the Time column anew; widths the user set stay.
    void fittedWidthsAreStoredAsDefaults() {
        QHeaderView* header = view->Tree()->horizontalHeader();
        header->resizeSection(7, 500);
        view->ShutDown();
        {
            QSettings store(QSettings::IniFormat, QSettings::UserScope, "Quenmarsh", "varlo");
            QCOMPARE(store.value("Window/Col0").toInt(), 90);
            QCOMPARE(store.value("Window/Col1").toInt(), 50);
            QCOMPARE(store.value("Window/Col7").toInt(), 500);
        }
        // The next start formats its times at length ("14 December 2026 06:42:10").
        SetTimeFormatter([](int64_t) { return std::string("31 December 2026 23:59:59"); });
        view.reset();
        f->doc = std::make_unique<CTamsaDoc>(nullptr, f->dir.path() + "/data");
        view = std::make_unique<CTamsaView>(*f->doc, *commands);
        view->FirstInitialUpdate();
        const QFontMetrics metrics(view->Tree()->font());
        const int icon = view->Tree()->style()->pixelMetric(QStyle::PM_SmallIconSize);
        const int wanted = metrics.horizontalAdvance("31 December 2026 23:59:59") + icon + 12;
        SetTimeFormatter({});
        QVERIFY2(view->Tree()->horizontalHeader()->sectionSize(0) >= wanted,
                 qPrintable(QString::number(view->Tree()->horizontalHeader()->sectionSize(0))));
        QCOMPARE(view->Tree()->horizontalHeader()->sectionSize(7), 500);
    }
};

QTEST_MAIN(ViewTest)
#include "view_test.moc"
