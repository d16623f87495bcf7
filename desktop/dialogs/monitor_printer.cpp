// Printout layout.
#include "monitor_printer.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <algorithm>

#include "print_lines.h"
#include "qt_texts.h"
#include "settings_store.h"
#include "text_format.h"

namespace varlo {

PrintTexts DefaultPrintTexts(const QString& documentTitle) {
    PrintTexts t;
    t.title = res::Tr(33456);
    // The six resource ids are listed in column order: columns[i] becomes argument i of
    // FormatPrintHeader in PrintPage, so both lists must keep the same order.
    static const int kColumnIds[6] = {33447, 33449, 33450, 33484, 33451, 33452};
    for (int i = 0; i < 6; ++i)
        t.columns[i] = res::Tr(kColumnIds[i]);
    t.fileFormat = res::Tr(33457);
    t.pageFormat = res::Tr(33458);
    t.documentTitle = documentTitle;
    return t;
}

CMonitorPrinter::CMonitorPrinter(const CMonitorList& entries, CAliases& aliases, PrintTexts texts)
    : entries_(entries), aliases_(aliases), texts_(std::move(texts)) {}

int CMonitorPrinter::PageCount() const {
    return PrintPageCount(entries_.Count());
}

QFont CMonitorPrinter::PrintFont() {
    // Liberation Mono has Courier New's metrics, so the 52 lines fit above the footer alike.
    QFont font;
    // The first of the two named families that is installed wins; otherwise the system's
    // fixed-pitch font is used. The pixel size is kFontHeight because PrintPage scales the painter
    // so that one unit is one twip.
    const QStringList families = QFontDatabase::families();
    if (families.contains(QStringLiteral("Courier New"))) {
        font = QFont(QStringLiteral("Courier New"));
    } else if (families.contains(QStringLiteral("Liberation Mono"))) {
        font = QFont(QStringLiteral("Liberation Mono"));
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    font.setPixelSize(kFontHeight);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

void CMonitorPrinter::PrintPage(QPainter& painter, int page, double dpiX, double dpiY) const {
    painter.save();
    // Twips with y growing upwards; drawn as device y = -y, so text stays upright.
    painter.scale(dpiX / 1440.0, dpiY / 1440.0);
    const QFont font = PrintFont();
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetricsF metrics(font);
    const double ascent = metrics.ascent();
    const double h = metrics.lineSpacing();
    // A line's top left corner sits at (x, y), as text is placed on a printer.
    auto draw = [&](double x, double y, const QString& text) {
        // drawText places the baseline, so adding the ascent puts the line's top at y. Layout y
        // values are negative downwards; for example, the header at -620 is drawn 620 twips below
        // the top.
        painter.drawText(QPointF(x, -y + ascent), text);
    };

    draw(kLeft, kTitleY, texts_.title);
    // The column texts go through the CP-1252 holder form because FormatPrintHeader works on
    // std::string. Its result is turned back the same way.
    auto holder = [](const QString& s) { return QStringToHolder(s, TextKind::kCp1252); };
    const std::string header = FormatPrintHeader(
        holder(texts_.columns[0]), holder(texts_.columns[1]), holder(texts_.columns[2]),
        holder(texts_.columns[3]), holder(texts_.columns[4]), holder(texts_.columns[5]));
    draw(kLeft, kHeaderY, HolderToQString(header, TextKind::kCp1252));

    size_t first = 0, end = 0;
    // PrintPageRange yields the half-open index range [first, end) of the entries on this page.
    PrintPageRange(page, entries_.Count(), first, end);
    double y = kFirstLineY;
    for (size_t i = first; i < end; ++i) {
        // y is lowered before drawing, so the first entry's top sits at kFirstLineY - h. A missing
        // record is skipped after the decrement, so its line stays blank and the lines below it do
        // not move up.
        y -= h;
        const CMsg* record = entries_.Record(i);
        if (record == nullptr)
            continue;
        const std::string line = FormatPrintLine(*record, aliases_.Lookup(record->address));
        draw(kLeft, y, HolderToQString(line, TextKind::kCp1252));
    }

    draw(kLeft, kFooterY, FormatText(texts_.fileFormat, texts_.documentTitle));
    const QString pageText = FormatText(texts_.pageFormat, page);
    double right = kPageRight;
    // The device width in twips is width * 1440 / dpiX. For example, 4800 pixels at 600 dpi is
    // 11520 twips, so the page number ends there instead of at 11620. The dpiX > 0 test keeps the
    // division defined.
    if (const QPaintDevice* device = painter.device(); device != nullptr && dpiX > 0)
        right = std::min(right, device->width() * 1440.0 / dpiX);
    draw(right - metrics.horizontalAdvance(pageText), kFooterY, pageText);
    // Restoring undoes the scale and font, so repeated calls on one painter do not compound the
    // scaling.
    painter.restore();
}

bool CMonitorPrinter::Print(QPrinter& printer) const {
    const int count = PageCount();
    int from = printer.fromPage();
    int to = printer.toPage();
    // The printer's range is used only when a page range was chosen and both ends are positive;
    // otherwise every page is printed. After clamping to the page count, a range with from > to
    // prints nothing and still returns true.
    if (printer.printRange() != QPrinter::PageRange || from <= 0 || to <= 0) {
        from = 1;
        to = count;
    }
    to = std::min(to, count);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const double dpiX = printer.logicalDpiX();
    const double dpiY = printer.logicalDpiY();
    for (int page = from; page <= to; ++page) {
        // begin() already opened the first sheet, so a new page is started only between pages.
        if (page > from)
            printer.newPage();
        PrintPage(painter, page, dpiX, dpiY);
    }
    painter.end();
    return true;
}

}  // namespace varlo
