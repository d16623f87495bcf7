// List entry properties dialog.
#include "entry_alias_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "page_widgets.h"
#include "prompter.h"
#include "qt_texts.h"
#include "settings_store.h"

namespace varlo {

namespace {
constexpr int kDialog = 181;
}

CEntryAlias::CEntryAlias(const CAlias& entry, QWidget* parent) : QDialog(parent), entry_(entry) {
    setWindowTitle(res::TrDialog(kDialog, "caption"));
    auto* group = new QGroupBox(res::TrDialog(kDialog, "group"), this);
    auto* grid = new QGridLayout(group);
    // The address is shown as a decimal number and cannot be edited; Values keeps the entry's own
    // address.
    address_ = new QLineEdit(QString::number(entry.address), group);
    ShowReadOnly(address_);
    alias_ = new QLineEdit(HolderToQString(entry.alias, TextKind::kCp1252), group);
    // The length limit stops typing at kMaxAliasChars, so the alias needs no check when it is
    // taken back.
    alias_->setMaxLength(kMaxAliasChars);
    file_ = new QLineEdit(HolderToQString(entry.file, TextKind::kCp1252), group);
    file_->setMinimumWidth(260);
    choose_ = new QPushButton(res::TrDialog(kDialog, "1068"), group);
    auto label = [&](const char* key, QWidget* buddy) {
        return BuddyLabel(kDialog, key, buddy, group);
    };
    grid->addWidget(label("label.address", address_), 0, 0);
    grid->addWidget(address_, 0, 1);
    grid->addWidget(label("label.alias", alias_), 1, 0);
    grid->addWidget(alias_, 1, 1);
    grid->addWidget(label("label.file", file_), 2, 0);
    grid->addWidget(file_, 2, 1);
    grid->addWidget(choose_, 2, 2);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QDialogButtonBox(this);
    // The three buttons end the dialog with kOk, kRemove or kCancel, and the caller tells the
    // choice apart by that result code.
    QPushButton* ok = buttons->addButton(res::TrDialog(kDialog, "1"), QDialogButtonBox::AcceptRole);
    remove_ = buttons->addButton(res::TrDialog(kDialog, "3"), QDialogButtonBox::DestructiveRole);
    QPushButton* cancel =
        buttons->addButton(res::TrDialog(kDialog, "2"), QDialogButtonBox::RejectRole);
    // As the default button, OK is what Enter presses.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { done(kOk); });
    connect(remove_, &QPushButton::clicked, this, [this] { done(kRemove); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(kCancel); });
    connect(choose_, &QPushButton::clicked, this, &CEntryAlias::ChooseFile);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
    // The dialog opens on the alias, the first field that can be edited.
    alias_->setFocus(Qt::OtherFocusReason);
}

void CEntryAlias::ChooseFile() {
    // The file dialog opens with default settings; cancelling leaves the field as it was.
    const QString path = CurrentPrompter().OpenFile(this, FileDialogRequest{});
    if (!path.isEmpty())
        file_->setText(path);
}

CAlias CEntryAlias::Values() const {
    // The result starts as a copy of the entry given to the constructor, so every field except the
    // alias and the file keeps its value.
    CAlias out = entry_;
    // Both texts go back through the same Cp1252 conversion used to show them.
    out.alias = QStringToHolder(alias_->text(), TextKind::kCp1252);
    out.file = QStringToHolder(file_->text(), TextKind::kCp1252);
    return out;
}

}  // namespace varlo
