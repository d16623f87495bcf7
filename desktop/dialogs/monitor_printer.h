// The printout of the monitor list: 52 entries a page with a title, a column header and a
// footer with the document's name and the page number, laid out in twips (1/1440 inch) from
// the printable area's top left corner. Used by Print and Print Preview on the main thread.
//
//   (100, 0)      title
//   (100, -620)   column header
//   (100, -640-h) first entry line, each next one h lower (h: the font's line spacing)
//   (100, -11000) "File %s"            "Page %d" ending at x = 11620
#pragma once

#include <QFont>
#include <QString>

#include "aliases.h"
#include "monitor_list.h"

class QPainter;
class QPrinter;

namespace varlo {

struct PrintTexts {
    QString title;          // "POCSAG Monitorprint"
    QString columns[6];     // Time, Bit/s, Address, Alias, Function, Message
    QString fileFormat;     // "File %s"
    QString pageFormat;     // "Page %d"
    QString documentTitle;  // the list file's name
};

// The texts in the user's language, for a document of this title.
PrintTexts DefaultPrintTexts(const QString& documentTitle);

class CMonitorPrinter {
  public:
    static constexpr int kLeft = 100;
    static constexpr int kTitleY = 0;
    static constexpr int kHeaderY = -620;
    static constexpr int kFirstLineY = -640;
    static constexpr int kFooterY = -11000;
    // Where the page number ends; nearer where the printable area is narrower, so that the
    // number is never cut off.
    static constexpr int kPageRight = 11620;
    static constexpr int kFontHeight = 170;  // character height in twips (8.5 points)

    // Both must outlive the printer.
    CMonitorPrinter(const CMonitorList& entries, CAliases& aliases, PrintTexts texts);

    int PageCount() const;

    // "Courier New" where installed, otherwise the system's fixed-pitch font; 170 twips high
    // in a painter that draws in twips.
    static QFont PrintFont();

    // Draws page `page` (1-based) on a painter whose device has the given resolution.
    void PrintPage(QPainter& painter, int page, double dpiX, double dpiY) const;

    // Prints the pages the printer's range asks for (all when none is set), one sheet each.
    // False when the printer could not be started.
    bool Print(QPrinter& printer) const;

  private:
    const CMonitorList& entries_;
    CAliases& aliases_;
    PrintTexts texts_;
};

}  // namespace varlo
