// CSet (the POCSAG sheet: Decoder, Encoder, Hardware, Statistic) and CSetGeneral (List
// Management, Filter, Options). Each lives as long as the main window and remembers the page
// that was active when it was last closed; its dialog exists only while it is shown.
// Main thread of the desktop program.
#pragma once

#include <functional>

#include "sheet_context.h"

class QWidget;

namespace varlo {

class CPropertySheet;

class CSet {
  public:
    enum Page { kDecoder, kEncoder, kHardware, kStatistic };

    explicit CSet(SheetContext context) : context_(std::move(context)) {}

    // Shows the sheet modally on the remembered page. `ready`, when given, sees the sheet
    // before it runs (tests answer it from there). The result is not used by the command.
    void Show(QWidget* parent, const std::function<void(CPropertySheet&)>& ready = {});
    // A sheet with its pages, starting on the remembered page; the caller runs it.
    CPropertySheet* Create(QWidget* parent);
    // Remembers the active page of a closing sheet.
    void Closed(const CPropertySheet& sheet);

    int LastPage() const { return lastPage_; }
    // The page the sheet opens on next.
    void SelectPage(Page page) { lastPage_ = page; }

  private:
    SheetContext context_;
    int lastPage_ = kDecoder;
};

class CSetGeneral {
  public:
    enum Page { kListManager, kFilter, kOptions };

    explicit CSetGeneral(SheetContext context) : context_(std::move(context)) {}

    // Shows the sheet modally with the caption "General Settings" on the remembered page.
    // When it ends with OK and the filter, the filter function or the repeated-call settings
    // differ from before, the visible list is rebuilt (command 32821). True for OK.
    bool Show(QWidget* parent, const std::function<void(CPropertySheet&)>& ready = {});
    CPropertySheet* Create(QWidget* parent);
    void Closed(const CPropertySheet& sheet);

    int LastPage() const { return lastPage_; }

  private:
    SheetContext context_;
    int lastPage_ = kListManager;
};

}  // namespace varlo
