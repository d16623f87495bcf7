// Copy to the clipboard through the command (its questions and messages) and the printout
// through a PDF printer read back with pdftotext: lines per page, page counts, the title,
// header and footer texts and where they stand on the page.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>

#include "dialog_fixture.h"
#include "list_commands.h"
#include "monitor_printer.h"
#include "record_format.h"
#include "settings_store.h"

namespace varlo {
namespace {

using test::DialogTest;

// Each test copies through a list context bound to the fixture's document; the clipboard starts as
// "sentinel", so a test can tell whether a command left it untouched.
class CopyTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        list.doc = doc.get();
        // The lambda reads `selection` when it is called, so a test can set the rows after SetUp
        // has run.
        list.selectedRows = [this] { return selection; };
        QGuiApplication::clipboard()->setText("sentinel");
    }
    // Builds the expected clipboard line for a row the way the command does: the row's record, its
    // alias looked up by address, the result converted as kCp1252.
    QString Line(size_t row) {
        const CMsg* m = doc->Monitor().Entries().Record(row);
        return HolderToQString(FormatRecordLine(*m, doc->Aliases().Lookup(m->address)),
                               TextKind::kCp1252);
    }
    QString Clipboard() { return QGuiApplication::clipboard()->text(); }

    ListCommandContext list;
    std::vector<size_t> selection;
};

TEST_F(CopyTest, ThreeOfTenSelectedPutThreeLinesInListOrder) {
    for (uint32_t i = 0; i < 10; ++i)
        AddShown(100 + i, "call " + std::to_string(i));
    // Address 105 is row 5 (100 + 5), one of the selected rows, so its alias must appear as a
    // tab-separated column.
    doc->Aliases().Add({105, 0, "Mill", ""});
    selection = {1, 5, 8};
    std::vector<qint64> progress;
    // Start is stored negated to keep it apart from steps: -10 means a maximum of 10, the whole
    // list rather than the three selected rows; then one step of 0 and the end marker -1.
    list.progressStart = [&](qint64 max) { progress.push_back(-max); };
    list.progressStep = [&](qint64 v) { progress.push_back(v); };
    list.progressEnd = [&] { progress.push_back(-1); };
    ASSERT_TRUE(CopyCommand(list));
    EXPECT_EQ(Clipboard(), Line(1) + Line(5) + Line(8));
    EXPECT_TRUE(Clipboard().endsWith("\r\n"));
    EXPECT_NE(Clipboard().indexOf("\tMill\t"), -1);
    EXPECT_EQ(progress, (std::vector<qint64>{-10, 0, -1}));
    EXPECT_TRUE(prompter.questions.empty());
}

TEST_F(CopyTest, NoSelectionAsksFirstCancelKeepsTheClipboardOkCopiesAll) {
    for (uint32_t i = 0; i < 10; ++i)
        AddShown(100 + i, "call");
    // A false answer stands for Cancel on the Ok/Cancel question: the command returns false and
    // the clipboard keeps "sentinel".
    prompter.answer = false;
    EXPECT_FALSE(CopyCommand(list));
    ASSERT_EQ(prompter.questions.size(), 1u);
    EXPECT_EQ(prompter.questions[0],
              "Sorry, there is no selected entry:\nCopy all entries to clipboard?");
    EXPECT_EQ(Clipboard(), "sentinel");
    prompter.answer = true;
    ASSERT_TRUE(CopyCommand(list));
    QString all;
    for (size_t i = 0; i < 10; ++i)
        all += Line(i);
    EXPECT_EQ(Clipboard(), all);
    // Ten rows give ten "\r\n" endings, one per line.
    EXPECT_EQ(Clipboard().count("\r\n"), 10);
}

// With no entries at all, only the message is shown; no copy question is asked before it.
TEST_F(CopyTest, AnEmptyListGivesItsMessageAndNoQuestion) {
    EXPECT_FALSE(CopyCommand(list));
    EXPECT_EQ(prompter.messages, std::vector<QString>{"Sorry, but there are no entries to copy!"});
    EXPECT_TRUE(prompter.questions.empty());
    EXPECT_EQ(Clipboard(), "sentinel");
}

TEST_F(CopyTest, AMessageLongerThan1024CharactersIsCompleteOnTheClipboard) {
    const std::string text = std::string(1500, 'x') + "\xE4nd";  // ends in "änd"
    // 1503 characters in all, past 1024, so any cut at that length would lose the ending checked
    // below.
    AddShown(42, text);
    selection = {0};
    ASSERT_TRUE(CopyCommand(list));
    EXPECT_TRUE(
        Clipboard().endsWith(QString(1500, QLatin1Char('x')) + QString::fromUtf8("änd\r\n")));
    EXPECT_EQ(Clipboard(), Line(0));
}

class PrintTest : public DialogTest {
  protected:
    // rateIndex cycles 0, 1, 2; the layout test shows these print as 2400, 1200 and 512 bit/s.
    void Fill(int n) {
        for (int i = 0; i < n; ++i)
            AddShown(1000 + i, "entry " + std::to_string(i), i % 3);
    }
    // Prints every page to a PDF and returns its path.
    std::string PrintPdf(const std::string& name, double margin = kMargin) {
        const std::string path = data.File(name);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(path));
        printer.setPageSize(QPageSize(QPageSize::A4));
        // All four margins are in points; the default 7.2 points is 144 twips.
        printer.setPageMargins(QMarginsF(margin, margin, margin, margin), QPageLayout::Point);
        CMonitorPrinter monitorPrinter(doc->Monitor().Entries(), doc->Aliases(),
                                       DefaultPrintTexts("list.kvx"));
        EXPECT_TRUE(monitorPrinter.Print(printer));
        return path;
    }
    // Runs pdftotext with `args`, waits up to 60 s and returns its standard output read as UTF-8.
    static QString Run(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(PDFTOTEXT), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // The pages of `pdftotext -layout`, told the print font's character width so that its
    // text columns are the printed ones.
    static QStringList Pages(const std::string& pdf) {
        // The print font's metrics divide by 20 to give points, the same conversion the position
        // test applies to its line spacing.
        const double advance =
            QFontMetricsF(CMonitorPrinter::PrintFont()).horizontalAdvance(QLatin1Char('x')) / 20.0;
        // pdftotext ends each page with a form feed, so splitting leaves an empty piece after the
        // last page, which is dropped below.
        QStringList pages =
            Run({"-layout", "-fixed", QString::number(advance), QString::fromStdString(pdf), "-"})
                .split(QLatin1Char('\f'));
        if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
            pages.pop_back();
        return pages;
    }
    static int EntryLines(const QString& page) {
        return static_cast<int>(page.count(QRegularExpression(QStringLiteral("\\bentry \\d+"))));
    }
    void SetUp() override {
        DialogTest::SetUp();
        if (!QFile::exists(QStringLiteral(PDFTOTEXT)))
            GTEST_SKIP() << "pdftotext is not installed";
    }
    static constexpr double kMargin = 7.2;  // points
};

// The page count is entries / 52 + 1: 53 gives 2 pages (52, 1), 52 gives 2 with an empty second
// page, 0 gives 1, and 105 gives 3 (52, 52, 1).
TEST_F(PrintTest, PagesHold52EntriesAndTheCountOfferedIsEntriesBy52PlusOne) {
    struct Case {
        int entries;
        std::vector<int> linesPerPage;
    } cases[] = {{53, {52, 1}}, {52, {52, 0}}, {0, {0}}, {105, {52, 52, 1}}};
    for (const Case& c : cases) {
        // Resets the document so each case starts from an empty list.
        doc->NewDocument();
        Fill(c.entries);
        // PageCount is taken with empty texts but must equal the page count of the PDF printed
        // with "list.kvx", so the texts do not change the count.
        CMonitorPrinter printer(doc->Monitor().Entries(), doc->Aliases(), DefaultPrintTexts(""));
        EXPECT_EQ(printer.PageCount(), static_cast<int>(c.linesPerPage.size())) << c.entries;
        const QStringList pages = Pages(PrintPdf("count.pdf"));
        ASSERT_EQ(pages.size(), static_cast<int>(c.linesPerPage.size())) << c.entries;
        for (int p = 0; p < pages.size(); ++p) {
            EXPECT_EQ(EntryLines(pages[p]), c.linesPerPage[p]) << c.entries << " page " << p + 1;
            // Every page, the empty trailing one included, carries the title and its page number.
            EXPECT_TRUE(pages[p].contains("POCSAG Monitorprint"));
            EXPECT_TRUE(pages[p].contains(QStringLiteral("Page %1").arg(p + 1)));
        }
    }
}

TEST_F(PrintTest, TitleHeaderEntriesAndFooterInTheirColumnsAndOrder) {
    // The alias "Waterworks Nord" is cut to the 9-character alias column and prints as
    // "Waterwork".
    doc->Aliases().Add({1001, 0, "Waterworks Nord", ""});
    Fill(3);
    const QStringList pages = Pages(PrintPdf("layout.pdf"));
    ASSERT_EQ(pages.size(), 1);
    QStringList lines = pages[0].split(QLatin1Char('\n'));
    // Dropping blank lines leaves six: title, column header, three entries and the footer.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString& l) { return l.trimmed().isEmpty(); }),
                lines.end());
    ASSERT_EQ(lines.size(), 6) << lines.join("\n").toStdString();
    // pdftotext places words by their x position, so runs of blanks are compared loosely here
    // (the exact line texts are the formatter's tests) and the columns by where they end.
    auto words = [&](int i) { return lines[i].simplified().toStdString(); };
    EXPECT_EQ(words(0), "POCSAG Monitorprint");
    EXPECT_EQ(words(1), "Time Bit/s Address Alias Function Message");
    const std::string time = QString::fromStdString(FormatTime(now)).simplified().toStdString();
    EXPECT_EQ(words(2), time + " 2400 0001000 3 (Alpha) entry 0");
    EXPECT_EQ(words(3), time + " 1200 0001001 Waterwork 3 (Alpha) entry 1");
    EXPECT_EQ(words(4), time + " 512 0001002 3 (Alpha) entry 2");
    // The rate is right-aligned: "512" ends where "2400" ends; the addresses start together.
    const int rateEnd = lines[2].indexOf("2400") + 4;
    EXPECT_EQ(lines[3].indexOf("1200") + 4, rateEnd);
    // The blanks around "512" keep the match from landing inside a longer number; +4 skips the
    // leading blank and the three digits, giving the column where the number ends.
    EXPECT_EQ(lines[4].indexOf(" 512 ") + 4, rateEnd);
    EXPECT_EQ(lines[4].indexOf("0001002"), lines[2].indexOf("0001000"));
    // The header's fixed widths: 14, 5, 7, 9 and 9 characters and a blank after each.
    const int t = lines[1].indexOf("Time");
    EXPECT_EQ(lines[1].indexOf("Bit/s") - t, 15);
    EXPECT_EQ(lines[1].indexOf("Address") - t, 21);
    EXPECT_EQ(lines[1].indexOf("Message") - t, 49);
    EXPECT_TRUE(lines[5].contains(
        QRegularExpression(QStringLiteral("^\\s*File list\\.kvx\\s{10,}Page 1$"))))
        << lines[5].toStdString();
}

// A word's box as pdftotext -bbox reports it, in points from the page's top left corner with y
// growing downward.
struct Word {
    double xMin, yMin, xMax, yMax;
    QString text;
};

// The words of a PDF with their boxes in points, in reading order.
std::vector<Word> Words(const std::string& pdf) {
    std::vector<Word> words;
    QProcess p;
    p.start(QStringLiteral(PDFTOTEXT), {"-bbox", QString::fromStdString(pdf), "-"});
    EXPECT_TRUE(p.waitForFinished(60000));
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    // Matches only unsigned decimal coordinates, which is what the positions on a page can be.
    const QRegularExpression re(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        words.push_back({m.captured(1).toDouble(), m.captured(2).toDouble(),
                         m.captured(3).toDouble(), m.captured(4).toDouble(), m.captured(5)});
    }
    return words;
}

// The first word `text`, or the first one right after the word `before`.
Word Find(const std::vector<Word>& words, const QString& text, const QString& before = {}) {
    // When `before` is given, a word is taken only if the word just before it is `before`, e.g.
    // the "1" after "Page" rather than an earlier "1".
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i].text == text && (before.isEmpty() || (i > 0 && words[i - 1].text == before)))
            return words[i];
    // On no match, the test is marked failed and a zeroed Word is returned, so the caller's checks
    // still run.
    ADD_FAILURE() << "no word " << text.toStdString();
    return Word{};
}

TEST_F(PrintTest, PositionsFollowTheTwipsLayout) {
    Fill(52);
    const std::vector<Word> words = Words(PrintPdf("bbox.pdf"));
    auto find = [&](const QString& text, const QString& before = {}) {
        return Find(words, text, before);
    };
    // Twips are 1/20 point, counted from the printable area's corner.
    auto x = [](double twips) { return kMargin + twips / 20.0; };
    // The layout's y counts downward as negative, while pdftotext's grows downward: y(-620) = 7.2
    // + 31 = 38.2 points.
    auto y = [](double twips) { return kMargin - twips / 20.0; };
    const double h = QFontMetricsF(CMonitorPrinter::PrintFont()).lineSpacing() / 20.0;
    const double tolerance = 2.5;
    EXPECT_NEAR(find("POCSAG").xMin, x(100), tolerance);
    EXPECT_NEAR(find("POCSAG").yMin, y(0), tolerance);
    EXPECT_NEAR(find("Time").yMin, y(-620), tolerance);
    EXPECT_NEAR(find("File").xMin, x(100), tolerance);
    // The footer line sits at y(-11000) = 7.2 + 550 = 557.2 points.
    EXPECT_NEAR(find("File").yMin, y(-11000), tolerance);
    EXPECT_NEAR(find("Page").yMin, y(-11000), tolerance);
    // The page number ends at x = 11620.
    EXPECT_NEAR(find("1", "Page").xMax, x(11620), tolerance);
    // Entry lines: the first h below -640, the 52nd 51 h further down.
    EXPECT_NEAR(find("0", "entry").yMin, y(-640) + h, tolerance);
    EXPECT_NEAR(find("51", "entry").yMin, y(-640) + 52 * h, tolerance);
    // The last entry ends above the footer, so 52 lines fit on a page without overlapping it.
    EXPECT_LT(find("51", "entry").yMax, find("File").yMin);
}

TEST_F(PrintTest, ThePageNumberStaysInsideANarrowerPrintableArea) {
    // Half-inch margins on A4 leave 523 points (10468 twips), less than the layout's 11620.
    Fill(3);
    constexpr double kWide = 36;
    const std::vector<Word> words = Words(PrintPdf("narrow.pdf", kWide));
    // A4 is about 595.3 points wide, so the printable area ends near 559.3 points, short of
    // x(11620) = 588.2.
    const double right = QPageSize(QPageSize::A4).size(QPageSize::Point).width() - kWide;
    EXPECT_NEAR(Find(words, "1", "Page").xMax, right, 2.5);
    // The number may reach the right edge of the printable area by at most half a point, so it
    // cannot be placed at the layout's 11620 twips.
    EXPECT_LE(Find(words, "1", "Page").xMax, right + 0.5);
    // The footer keeps its 100-twip (5-point) offset from the wider margin.
    EXPECT_NEAR(Find(words, "File").xMin, kWide + 5, 2.5);
}

}  // namespace
}  // namespace varlo
