// The monitor list view on a real document: the sorting rules and the order against the
// entries' own comparison, the sort in the background, Find, the time texts, and where the
// rows are (hit tests, keys, the end kept in view while calls arrive).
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

// Lower case of one Windows-1252 character through its Unicode code point and Qt's own
// case mapping, kept when the lower case has no Windows-1252 byte.
static char FoldByCodePoint(char ch) {
    const QString lower = QString::fromStdString(Cp1252ToUtf8(std::string(1, ch))).toLower();
    std::string out;
    std::string bad;
    return Utf8ToCp1252(lower.toStdString(), out, bad) && out.size() == 1 ? out[0] : ch;
}
class ViewListTest : public test::ViewFixture {
    Q_OBJECT

  private slots:
    void init() { SetUpView(); }
    void cleanup() { TearDownView(); }

    void sortingFollowsTheHeaderClickRule() {
        f->Add(300, "b", 3, 0);  // 2400
        f->Add(100, "c", 3, 2);  // 512
        f->Add(200, "a", 3, 1);  // 1200
        // The very first click on Time sorts newest first, the next one oldest first.
        Click(0);
        QCOMPARE(Column(7), QStringList({"a", "c", "b"}));
        Click(0);
        QCOMPARE(Column(7), QStringList({"b", "c", "a"}));
        // Bit/s ascending: 512 before 1200 before 2400; again: descending.
        Click(3);
        QCOMPARE(Column(3), QStringList({"512", "1200", "2400"}));
        Click(3);
        QCOMPARE(Column(3), QStringList({"2400", "1200", "512"}));
        Click(4);
        QCOMPARE(Column(4), QStringList({"0000100", "0000200", "0000300"}));
        Click(7);
        QCOMPARE(Column(7), QStringList({"a", "b", "c"}));
    }

    // The sort takes each entry's key once and compares folded bytes; a reference stable sort
    // through CompareEntries must give the same order for every column and direction. The
    // entries repeat their keys (stability), share their first eight characters and differ in
    // case only after them (the packed prefix), and hold bytes above 127 and empty texts.
    // Selecting a row (a click on its Message cell, the keys) scrolls up and down only.
    void selectingARowNeverScrollsSideways() {
        for (int i = 0; i < 60; ++i)
            f->Add(static_cast<uint32_t>(i), "message " + std::to_string(i));
        view->resize(400, 200);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QTableView* list = view->Tree();
        QCOMPARE(list->horizontalScrollBar()->value(), 0);
        list->scrollToTop();
        const QModelIndex message = view->Model()->index(40, 7);
        list->setCurrentIndex(message);  // what a click on the cell does
        QCOMPARE(list->horizontalScrollBar()->value(), 0);
        QVERIFY(list->verticalScrollBar()->value() > 0);  // the row came into view
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 41);
        QCOMPARE(list->horizontalScrollBar()->value(), 0);
        // Find brings its entry to the top, still without scrolling sideways.
        QVERIFY(view->FindNext("message 5"));
        QCOMPARE(list->horizontalScrollBar()->value(), 0);
    }

    // The header shows which column was sorted and in which direction.
    void headerShowsTheSort() {
        QHeaderView* header = view->Tree()->horizontalHeader();
        f->Add(1, "b");
        f->Add(2, "a");
        QVERIFY(!header->isSortIndicatorShown());
        const struct {
            int column;
            Qt::SortOrder order;
        } clicks[] = {{0, Qt::DescendingOrder},
                      {7, Qt::AscendingOrder},
                      {7, Qt::DescendingOrder},
                      {7, Qt::AscendingOrder},
                      {4, Qt::AscendingOrder}};
        // The header text carries the arrow: the style's own sits mid-section, beyond the
        // window in the 1000-pixel Message column.
        const auto title = [header](int column) {
            return header->model()->headerData(column, Qt::Horizontal).toString();
        };
        for (const auto& c : clicks) {
            Click(c.column);
            QVERIFY(header->isSortIndicatorShown());
            QCOMPARE(header->sortIndicatorSection(), c.column);
            QCOMPARE(header->sortIndicatorOrder(), c.order);
            QVERIFY2(title(c.column).endsWith(c.order == Qt::AscendingOrder ? QChar(0x25B2)
                                                                            : QChar(0x25BC)),
                     qPrintable(title(c.column)));
            for (int other = 0; other < 8; ++other) {
                if (other != c.column)
                    QVERIFY(!title(other).contains(QChar(0x25B2)) &&
                            !title(other).contains(QChar(0x25BC)));
            }
        }
        // A rebuild lists in arrival order again: no indicator.
        commands->Send(res::kCmdUpdate);
        QVERIFY(!header->isSortIndicatorShown());
        for (int column = 0; column < 8; ++column) {
            QVERIFY(!title(column).contains(QChar(0x25B2)));
            QVERIFY(!title(column).contains(QChar(0x25BC)));
        }
    }

    void sortMatchesTheEntryComparisonOnEveryColumn() {
        const std::string texts[] = {"",
                                     "Call number 1",
                                     "call NUMBER 1",
                                     "Call number 10",
                                     "CALL",
                                     "call number 2",
                                     "\xe9t\xe9",
                                     "\xc9T\xc9",
                                     "Zulu",
                                     "a",
                                     "A",
                                     "call number 1x",
                                     "CALL NUM"};
        const uint32_t addresses[] = {7, 4000000000u, 7, 12, 0};
        f->doc->Aliases().Add({7, 0, "Bravo", ""});
        f->doc->Aliases().Add({12, 0, "bravo", ""});
        f->doc->Aliases().Add({4000000000u, 0, "alpha", ""});
        // Enough entries for the sort's byte passes, not only its small-run path.
        for (int n = 0; n < 300; ++n)
            f->Add(addresses[n % 5], texts[(n * 7) % 13], n % 5, n % 3, n % 4, n % 4);
        CMonitorList& entries = f->doc->Monitor().Entries();
        const auto alias = [this](uint32_t a) { return f->doc->Aliases().Lookup(a); };
        for (int column = 0; column < kColumnCount; ++column) {
            for (bool ascending : {true, false}) {
                // Start from a scrambled order so that stability is seen.
                SortMonitorList(entries, kColMessage, false, alias);
                std::vector<uint64_t> expected;
                for (size_t i = 0; i < entries.Count(); ++i)
                    expected.push_back(entries.Entry(i).position);
                std::stable_sort(expected.begin(), expected.end(), [&](uint64_t a, uint64_t b) {
                    const CMsg& ma = *entries.RecordAt(a);
                    const CMsg& mb = *entries.RecordAt(b);
                    const int c =
                        CompareEntries(column, a, ma, alias(ma.address), b, mb, alias(mb.address));
                    return ascending ? c < 0 : c > 0;
                });
                SortMonitorList(entries, column, ascending, alias);
                std::vector<uint64_t> got;
                for (size_t i = 0; i < entries.Count(); ++i)
                    got.push_back(entries.Entry(i).position);
                QVERIFY2(got == expected,
                         qPrintable(QString("column %1 %2")
                                        .arg(column)
                                        .arg(ascending ? "ascending" : "descending")));
            }
        }
    }

    // Find reads the records directly; it must agree with a search of every shown cell text
    // (cut to 299 characters, case ignored) for needles that hit each column, from every row.
    void findAgreesWithTheShownCellTexts() {
        f->Add(42, "Hello World", 0, 2, 1, 1);
        f->Add(4000000000u, std::string(296, '-') + "tail", 2, 0, 2, 7);  // "tail" cut to "tai"
        f->Add(1234567, "", 4, 1, 0, 0);
        f->doc->Aliases().Add({1234567, 0, "Fire Brigade", ""});
        f->doc->Monitor().Rebuild();
        f->Add(42, "second hello", 1, 1, 3, 2);
        f->Add(7, "\xC4RZTE Notdienst \x8A\x9F \xD7\xF7", 0, 1, 0, 2);  // cp1252 bytes
        CMonitorList& entries = f->doc->Monitor().Entries();
        const std::string time = entries.ColumnText(0, kColTime);
        const std::string needles[] = {"hello",     "WORLD",    "tai",      "tail",
                                       "ch1",       "telmi",    "quix",     "512",
                                       "2400",      "0000042",  "-29496",   "1234567",
                                       "7 (",       "(alpha)",  "0 (beep)", "fire brig",
                                       "brigade x", "nothing",  time,       time.substr(3, 4),
                                       "",          "l",        "(num)",    "2 (al",
                                       "\xE4rzte",  "\xC4RZTE", "\x9A\xFF", "\x8A\x9F",
                                       "\xD7",      "\xF7",     "\xF7\xF7"};
        for (const std::string& needle : needles) {
            for (size_t from = 0; from <= entries.Count(); ++from) {
                long long expected = -1;
                for (size_t i = from; i < entries.Count() && expected < 0; ++i) {
                    for (int c = 0; c < kColumnCount; ++c) {
                        std::string cell = entries.ColumnText(i, c).substr(0, 299);
                        std::string low = needle;
                        for (std::string* t : {&cell, &low})
                            std::transform(t->begin(), t->end(), t->begin(), FoldByCodePoint);
                        if (cell.find(low) != std::string::npos) {
                            expected = static_cast<long long>(i);
                            break;
                        }
                    }
                }
                QVERIFY2(entries.Find(needle, from) == expected,
                         qPrintable(QString("'%1' from %2").arg(needle.c_str()).arg(from)));
            }
        }
    }

    // The program's time texts are kept per day and per second of the day; they must stay
    // those of the locale's own formatting, across midnight and the clock changes.
    void timeTextsAreTheLocaleFormatting() {
        const QByteArray oldTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
        CTamsaDoc::InstallLocaleTimeFormatter();
        const QLocale locale = QLocale::system();
        QString timeFormat = locale.timeFormat(QLocale::LongFormat).remove('t').trimmed();
        const int64_t times[] = {0,          86399,      86400,      1774745999, 1774746000,
                                 1774749600, 1792889999, 1792890000, 1792893600, 1700000000,
                                 1700000001, 1699999999, 2145916800, 4102444799};
        for (int pass = 0; pass < 2; ++pass) {  // the second pass reads the kept texts
            for (int64_t t : times) {
                const QDateTime dt = QDateTime::fromSecsSinceEpoch(t);
                const QString expected = locale.toString(dt.date(), QLocale::ShortFormat) + ' ' +
                                         locale.toString(dt.time(), timeFormat);
                QCOMPARE(QString::fromStdString(FormatTime(t)), expected);
            }
        }
        SetTimeFormatter({});
        if (oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();
    }

    // The table computes its rows' places itself: hit tests, rectangles, keys and clicks must
    // agree with the rows, wherever the list is scrolled.
    void rowsAreWhereTheTableDrawsThem() {
        for (int i = 0; i < 300; ++i)
            f->Add(static_cast<uint32_t>(i), "message " + std::to_string(i));
        view->resize(500, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QTableView* list = view->Tree();
        QScrollBar* bar = list->verticalScrollBar();
        for (int value : {0, 7, bar->maximum() / 2, bar->maximum()}) {
            bar->setValue(value);
            for (int y : {0, 5, list->viewport()->height() / 2, list->viewport()->height() - 1}) {
                const QModelIndex at = list->indexAt(QPoint(10, y));
                QVERIFY2(at.isValid(), qPrintable(QString("value %1 y %2").arg(value).arg(y)));
                const QRect rect = list->visualRect(at);
                QVERIFY(rect.top() <= y && y <= rect.bottom());
                QCOMPARE(list->indexAt(rect.center()), at);
            }
        }
        // Keys: the page moves by the rows the viewport holds, Ctrl+End and Ctrl+Home go to
        // the ends, Down stops at the last row.
        list->setFocus();
        list->setCurrentIndex(view->Model()->index(10, 0));
        const int perPage =
            list->viewport()->height() / list->visualRect(list->currentIndex()).height();
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int row;
        } keys[] = {{Qt::Key_Down, Qt::NoModifier, 11},
                    {Qt::Key_PageDown, Qt::NoModifier, 11 + perPage},
                    {Qt::Key_PageUp, Qt::NoModifier, 11},
                    {Qt::Key_Up, Qt::NoModifier, 10},
                    {Qt::Key_End, Qt::ControlModifier, 299},
                    {Qt::Key_Down, Qt::NoModifier, 299},
                    {Qt::Key_Home, Qt::ControlModifier, 0},
                    {Qt::Key_Up, Qt::NoModifier, 0}};
        for (const auto& k : keys) {
            QTest::keyClick(list, k.key, k.modifiers);
            QCOMPARE(list->currentIndex().row(), k.row);
            // The current row is in view (its cell may be wider than the viewport).
            const QRect current = list->visualRect(list->currentIndex());
            QVERIFY2(current.top() >= 0 && current.bottom() < list->viewport()->height(),
                     qPrintable(QString("key %1: row at %2..%3 of %4")
                                    .arg(k.key)
                                    .arg(current.top())
                                    .arg(current.bottom())
                                    .arg(list->viewport()->height())));
        }
        // A click and a Shift+click select the rows between, whole.
        list->scrollToTop();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualRect(view->Model()->index(2, 7)).center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          list->visualRect(view->Model()->index(5, 1)).center());
        QCOMPARE(view->SelectedRows(), (std::vector<size_t>{2, 3, 4, 5}));
        QCOMPARE(list->horizontalScrollBar()->value(), 0);
    }

    // Calls appended while the list shows its end keep it at the end, the last row whole at
    // the bottom; a list scrolled elsewhere stays where it is while its range grows.
    void appendedCallsKeepTheEndInView() {
        for (int i = 0; i < 100; ++i)
            f->Add(static_cast<uint32_t>(i), "first " + std::to_string(i));
        view->resize(500, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QTableView* list = view->Tree();
        QScrollBar* bar = list->verticalScrollBar();
        for (int i = 0; i < 5; ++i) {
            f->Add(static_cast<uint32_t>(1000 + i), "more");
            QApplication::processEvents();
            const int last = view->Model()->rowCount() - 1;
            QCOMPARE(bar->value(), bar->maximum());
            QCOMPARE(list->visualRect(view->Model()->index(last, 0)).bottom(),
                     list->viewport()->height() - 1);
        }
        f->doc->Holders().options.jumptolistend = 0;
        bar->setValue(40);
        const int maximum = bar->maximum();
        const int rowHeight = list->visualRect(view->Model()->index(0, 0)).height();
        f->Add(2000, "elsewhere");
        QApplication::processEvents();
        QCOMPARE(bar->value(), 40);
        QCOMPARE(bar->maximum(), maximum + rowHeight);
    }

    // A long list sorts in the background: the header shows the sort once it is in force, the
    // selected entries stay selected, and calls that arrive meanwhile follow the sorted ones.
    void backgroundSortKeepsTheSelection() {
        for (int i = 0; i < 50; ++i)
            f->Add(static_cast<uint32_t>(i), "text " + std::to_string((i * 37) % 50));
        f->doc->Monitor().SetBackgroundSortFrom(0);
        Select({3, 10});
        const QVariant selectedA = view->Model()->index(3, 0).data(MonitorModel::kPositionRole);
        const QVariant selectedB = view->Model()->index(10, 0).data(MonitorModel::kPositionRole);
        QHeaderView* header = view->Tree()->horizontalHeader();
        Click(7);
        QVERIFY(f->doc->Monitor().SortPending());
        QVERIFY(!header->isSortIndicatorShown());
        f->Add(900, "a latecomer");
        QTRY_VERIFY(!f->doc->Monitor().SortPending());
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), 7);
        QStringList texts = Column(7);
        QCOMPARE(texts.takeLast(), QString("a latecomer"));
        QStringList sorted = texts;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(texts, sorted);
        QVariantList selected;
        for (size_t row : view->SelectedRows())
            selected
                << view->Model()->index(static_cast<int>(row), 0).data(MonitorModel::kPositionRole);
        QCOMPARE(selected.size(), 2);
        QVERIFY(selected.contains(selectedA) && selected.contains(selectedB));
    }

    // Find from the dialog searches in slices and ends as the search at once does.
    void slicedFindEndsAsTheWholeOne() {
        for (int i = 0; i < 20000; ++i)
            f->Add(static_cast<uint32_t>(i), i == 15000 ? "the needle" : "hay");
        view->StartFind("NEEDLE");
        QVERIFY(view->FindRunning());
        QTRY_VERIFY(!view->FindRunning());
        QCOMPARE(view->Tree()->currentIndex().row(), 15000);
        QCOMPARE(view->FindStart(), 15001);
        view->StartFind("needle");
        QTRY_VERIFY(!view->FindRunning());
        QCOMPARE(noMatch, 1);
        QCOMPARE(view->FindStart(), 0);
        QVERIFY(view->FindNext("needle"));
        QCOMPARE(view->FindStart(), 15001);
    }

    // A sort that takes effect while Find is under way: the search goes on over the new
    // order from its top and finds the entry where it now is.
    void findGoesOnThroughASortUnderWay() {
        for (int i = 0; i < 20000; ++i)
            f->Add(static_cast<uint32_t>(i), i == 150 ? "the needle" : "hay");
        view->StartFind("needle");
        QVERIFY(view->FindRunning());
        Click(kColMessage);  // "the needle" sorts after every "hay"
        QTRY_VERIFY(!view->FindRunning());
        QCOMPARE(noMatch, 0);
        QCOMPARE(view->Tree()->currentIndex().row(), 19999);
        QCOMPARE(Cell(19999, kColMessage), QString("the needle"));
    }

    void findContinuesBelowAndRestartsAfterTheLastHit() {
        f->Add(1, "xxABxx");
        f->Add(2, "nothing");
        f->Add(3, "another ab");
        f->Add(4, std::string(299, 'z') + "ab");  // only beyond the 299th character
        QVERIFY(view->FindNext("aB"));
        QCOMPARE(view->FindStart(), 1);
        QCOMPARE(view->Tree()->currentIndex().row(), 0);
        QVERIFY(view->FindNext("ab"));
        QCOMPARE(view->FindStart(), 3);
        // Earlier hits stay selected.
        QCOMPARE(view->SelectedRows(), (std::vector<size_t>{0, 2}));
        QVERIFY(!view->FindNext("ab"));
        QCOMPARE(noMatch, 1);
        QCOMPARE(view->FindStart(), 0);
        QVERIFY(view->FindNext("ab"));
        QCOMPARE(view->FindStart(), 1);
        // The Find command starts at the top again and opens the modeless dialog.
        view->OnFind();
        QCOMPARE(view->FindStart(), 0);
        QVERIFY(view->FindDialog() != nullptr);
        QVERIFY(!view->FindDialog()->isModal());
    }

    // The typed text is Unicode; the list's texts are Windows-1252. Capitals beyond A-Z are
    // found in either case, in the message and in the alias.
    void findFoldsLettersBeyondAToZ() {
        f->Add(1, "nothing here");
        f->Add(2, "\xC4RZTE Notdienst");
        f->doc->Aliases().Add({3, 0,
                               "\xDC"
                               "berwachung",
                               ""});
        f->Add(3, "plain");
        const struct {
            const char* typed;
            int row;
        } cases[] = {{"ÄRZTE", 1}, {"ärzte not", 1}, {"ÜBERWACHUNG", 2}, {"überw", 2}};
        for (const auto& c : cases) {
            view->OnFind();
            QVERIFY2(view->FindNext(QString::fromUtf8(c.typed)), c.typed);
            QCOMPARE(view->Tree()->currentIndex().row(), c.row);
        }
    }
};

QTEST_MAIN(ViewListTest)
#include "view_list_test.moc"
