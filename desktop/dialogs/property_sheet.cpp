// Sheet and page mechanics: lazy filling, taking values back on leaving a tab, OK and Apply.
#include "property_sheet.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "prompter.h"
#include "standard_buttons.h"

namespace varlo {

CPropertyPage::CPropertyPage(const QString& title, QWidget* parent)
    : QWidget(parent), title_(title) {}

void CPropertyPage::SetModified() {
    if (!filling_)
        emit modified();
}

void CPropertyPage::Refuse(QWidget* field, const QString& message) {
    CurrentPrompter().Message(this, message);
    if (field) {
        field->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(field))
            edit->selectAll();
    }
}

CPropertySheet::CPropertySheet(const QString& caption, QWidget* parent) : QDialog(parent) {
    setWindowTitle(caption);
    tabs_ = new QTabWidget(this);
    buttons_ = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    SetStandardButtonTexts(*buttons_);
    apply_ = buttons_->button(QDialogButtonBox::Apply);
    apply_->setEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons_);
    connect(buttons_->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CPropertySheet::PressOk);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, [this] { PressApply(); });
    connect(tabs_, &QTabWidget::currentChanged, this, &CPropertySheet::OnTabChanged);
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    pages_.push_back(page);
    connect(page, &CPropertyPage::modified, this, [this] { apply_->setEnabled(true); });
    switching_ = true;
    tabs_->addTab(page, page->Title());
    switching_ = false;
}

void CPropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= PageCount())
        index = 0;
    if (index == current_)
        return;
    if (current_ < 0) {
        // The start page: only it is filled now, the others when first chosen.
        switching_ = true;
        tabs_->setCurrentIndex(index);
        switching_ = false;
        Activate(index);
        return;
    }
    tabs_->setCurrentIndex(index);
}

int CPropertySheet::ActiveIndex() const {
    return current_ < 0 ? 0 : current_;
}

void CPropertySheet::showEvent(QShowEvent* event) {
    if (current_ < 0 && !pages_.empty())
        SetActivePage(0);
    QDialog::showEvent(event);
}

bool CPropertySheet::Activate(int index) {
    CPropertyPage* page = pages_[index];
    current_ = index;
    if (!page->initialised_) {
        page->filling_ = true;
        page->DoDataExchange(false);
        page->filling_ = false;
        page->initialised_ = true;
    }
    page->OnSetActive();
    return true;
}

bool CPropertySheet::TakeBackActive() {
    if (current_ < 0)
        return true;
    return pages_[current_]->DoDataExchange(true);
}

void CPropertySheet::OnTabChanged(int index) {
    if (switching_ || index < 0 || index == current_)
        return;
    // The tab has already changed: the page being left comes back while its values are
    // checked, so a refusal speaks over it and its field can take the focus.
    switching_ = true;
    tabs_->setCurrentIndex(current_);
    switching_ = false;
    if (!TakeBackActive())
        return;
    switching_ = true;
    tabs_->setCurrentIndex(index);
    switching_ = false;
    Activate(index);
}

bool CPropertySheet::ApplyAll() {
    if (current_ < 0 && !pages_.empty())
        Activate(0);
    if (!TakeBackActive())
        return false;
    for (CPropertyPage* page : pages_) {
        if (page->initialised_ && !page->OnApply())
            return false;
    }
    return true;
}

bool CPropertySheet::PressApply() {
    if (!ApplyAll())
        return false;
    apply_->setEnabled(false);
    // The controls show the values in force (a save may have corrected some, such as the sync
    // word text or a refused serial port).
    for (CPropertyPage* page : pages_) {
        if (!page->initialised_)
            continue;
        page->filling_ = true;
        page->DoDataExchange(false);
        page->filling_ = false;
    }
    return true;
}

void CPropertySheet::PressOk() {
    if (ApplyAll())
        accept();
}

}  // namespace varlo
