// List Management page.
#include "list_manager_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "data_exchange.h"
#include "page_widgets.h"
#include "qt_texts.h"
#include "spin_edit.h"
#include "tamsa_doc.h"

namespace varlo {

namespace {
// Key of this page's texts for the res::TrDialog lookups.
constexpr int kDialog = 180;

// Numbers outside the arrows' range may be typed and are taken as they are.
bool TakeNumber(CSpinEdit* edit, int& value) {
    return TakeInt(edit->Edit(), value);
}
}  // namespace

CListManager::CListManager(const SheetContext& context, QWidget* parent)
    : CPropertyPage(res::TrDialog(kDialog, "caption"), parent), context_(context) {
    // Builds a spin edit with range 0 to maximum, as wide as maximum's digits (1440 gives 4),
    // named after its check box, and marking the page changed when its text is edited.
    auto spin = [this](QWidget* parent, int maximum, QCheckBox* buddy) {
        auto* edit = new CSpinEdit(parent);
        edit->SetRange(0, maximum);
        NumberWidth(edit, static_cast<int>(QString::number(maximum).size()));
        NameAfter(edit, buddy->text());
        connect(edit, &CSpinEdit::textEdited, this, &CListManager::Changed);
        return edit;
    };
    auto* lengthGroup = new QGroupBox(res::TrDialog(kDialog, "group.length"), this);
    auto* lengthGrid = new QGridLayout(lengthGroup);
    cutvislist_ = new QCheckBox(res::TrDialog(kDialog, "1054"), lengthGroup);
    // The visible list and the internal list share the limit kMaxListEntries.
    cutvislistnum_ = spin(lengthGroup, kMaxListEntries, cutvislist_);
    cutinternalist_ = new QCheckBox(res::TrDialog(kDialog, "1055"), lengthGroup);
    cutinternalistnum_ = spin(lengthGroup, kMaxListEntries, cutinternalist_);
    lengthGrid->addWidget(cutvislist_, 0, 0);
    lengthGrid->addWidget(cutvislistnum_, 0, 1);
    lengthGrid->addWidget(new QLabel(res::TrDialog(kDialog, "label.entries"), lengthGroup), 0, 2);
    lengthGrid->addWidget(cutinternalist_, 1, 0);
    lengthGrid->addWidget(cutinternalistnum_, 1, 1);
    lengthGrid->addWidget(new QLabel(res::TrDialog(kDialog, "label.entries"), lengthGroup), 1, 2);
    lengthGrid->setColumnStretch(3, 1);

    auto* saveGroup = new QGroupBox(res::TrDialog(kDialog, "group.loadsave"), this);
    auto* saveGrid = new QGridLayout(saveGroup);
    autoload_ = new QCheckBox(res::TrDialog(kDialog, "1061"), saveGroup);
    autosave_ = new QCheckBox(res::TrDialog(kDialog, "1058"), saveGroup);
    autosavenum_ = spin(saveGroup, kMaxAutosaveMinutes, autosave_);
    saveGrid->addWidget(autoload_, 0, 0, 1, 3);
    saveGrid->addWidget(autosave_, 1, 0);
    saveGrid->addWidget(autosavenum_, 1, 1);
    saveGrid->addWidget(new QLabel(res::TrDialog(kDialog, "label.minutes"), saveGroup), 1, 2);
    saveGrid->setColumnStretch(3, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lengthGroup);
    layout->addWidget(saveGroup);
    layout->addStretch(1);
    // The check boxes mark the page changed when toggled; the number fields do it through the
    // lambda's textEdited connection.
    for (QCheckBox* box : {cutvislist_, cutinternalist_, autoload_, autosave_})
        connect(box, &QCheckBox::toggled, this, &CListManager::Changed);
}

// Loading puts each number into its edit as decimal text.
bool CListManager::DoDataExchange(bool save) {
    ListManagerValues& l = context_.doc->Holders().listManager;
    if (!save) {
        PutCheck(cutvislist_, l.cutvislist);
        cutvislistnum_->SetText(QString::number(l.cutvislistnum));
        PutCheck(cutinternalist_, l.cutinternalist);
        cutinternalistnum_->SetText(QString::number(l.cutinternalistnum));
        PutCheck(autoload_, l.autoload);
        PutCheck(autosave_, l.autosave);
        autosavenum_->SetText(QString::number(l.autosavenum));
        return true;
    }
    // All three numbers are parsed before any setting is written, so one bad field returns false
    // and leaves every list setting as it was.
    int vis = 0, internal = 0, minutes = 0;
    if (!TakeNumber(cutvislistnum_, vis) || !TakeNumber(cutinternalistnum_, internal) ||
        !TakeNumber(autosavenum_, minutes)) {
        return false;
    }
    l.cutvislist = TakeCheck(cutvislist_);
    l.cutvislistnum = vis;
    l.cutinternalist = TakeCheck(cutinternalist_);
    l.cutinternalistnum = internal;
    l.autoload = TakeCheck(autoload_);
    l.autosave = TakeCheck(autosave_);
    l.autosavenum = minutes;
    return true;
}

// Sends the apply command when a sink is set and returns true either way.
bool CListManager::OnApply() {
    if (context_.sendCommand)
        context_.sendCommand(kIdApplySettings);
    return true;
}

}  // namespace varlo
