// The two settings sheets.
#include "settings_sheets.h"

#include <QTimer>

#include "decoder_page.h"
#include "encoder_page.h"
#include "filter_page.h"
#include "hardware_page.h"
#include "list_manager_page.h"
#include "options_page.h"
#include "qt_texts.h"
#include "statistic_page.h"
#include "tamsa_doc.h"

namespace varlo {

namespace {

// `ready` is queued on a zero timer owned by the sheet, so it runs inside exec's event loop once
// the dialog is up. Only Accepted counts as OK.
bool RunSheet(CPropertySheet* sheet, const std::function<void(CPropertySheet&)>& ready) {
    if (ready)
        QTimer::singleShot(0, sheet, [sheet, ready] { ready(*sheet); });
    return sheet->exec() == QDialog::Accepted;
}

}  // namespace

CPropertySheet* CSet::Create(QWidget* parent) {
    // The POCSAG sheet has no caption of its own.
    auto* sheet = new CPropertySheet(QString(), parent);
    sheet->AddPage(new CDecoder(context_));
    sheet->AddPage(new CEncoder(context_));
    sheet->AddPage(new CHardware(context_));
    sheet->AddPage(new CStatistic(context_));
    // The sheet opens on the page that was active when it was last closed.
    sheet->SetActivePage(lastPage_);
    return sheet;
}

void CSet::Closed(const CPropertySheet& sheet) {
    lastPage_ = sheet.ActiveIndex();
}

// The active page is read back before the sheet is deleted. The command ignores whether the sheet
// ended with OK.
void CSet::Show(QWidget* parent, const std::function<void(CPropertySheet&)>& ready) {
    CPropertySheet* sheet = Create(parent);
    RunSheet(sheet, ready);
    Closed(*sheet);
    delete sheet;
}

CPropertySheet* CSetGeneral::Create(QWidget* parent) {
    auto* sheet = new CPropertySheet(res::Tr(33483), parent);
    sheet->AddPage(new CListManager(context_));
    sheet->AddPage(new CFilter(context_));
    sheet->AddPage(new COptions(context_));
    sheet->SetActivePage(lastPage_);
    return sheet;
}

void CSetGeneral::Closed(const CPropertySheet& sheet) {
    lastPage_ = sheet.ActiveIndex();
}

bool CSetGeneral::Show(QWidget* parent, const std::function<void(CPropertySheet&)>& ready) {
    // The four values are copied before the sheet runs, because `s` refers to the live settings
    // that the pages change on OK or Apply.
    const Settings& s = context_.doc->Holders();
    const std::string filter = s.filter.filter;
    const int filterfct = s.filter.filterfct;
    const int eliminate = s.options.eliminatecalls;
    const int timespan = s.options.eliminatecalls_timespan;
    CPropertySheet* sheet = Create(parent);
    const bool ok = RunSheet(sheet, ready);
    Closed(*sheet);
    delete sheet;
    // The rebuild command is sent only when the sheet ended with OK, at least one value differs,
    // and sendCommand is set. Changes made with Apply and then closed with Cancel trigger no
    // rebuild.
    if (ok &&
        (filter != s.filter.filter || filterfct != s.filter.filterfct ||
         eliminate != s.options.eliminatecalls || timespan != s.options.eliminatecalls_timespan)) {
        if (context_.sendCommand)
            context_.sendCommand(kIdUpdate);
    }
    return ok;
}

}  // namespace varlo
