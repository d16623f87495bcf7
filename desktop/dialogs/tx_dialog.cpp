// Transmit dialog.
#include "tx_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "data_exchange.h"
#include "page_widgets.h"
#include "qt_texts.h"

namespace varlo {

namespace {
// Every text and list of this dialog is looked up under this dialog number.
constexpr int kDialog = 133;
}

CTxDialog::CTxDialog(TxDialogValues& values, QWidget* parent) : QDialog(parent), values_(values) {
    setWindowTitle(res::TrDialog(kDialog, "caption"));
    auto* group = new QGroupBox(res::TrDialog(kDialog, "group"), this);
    auto* form = new QFormLayout(group);
    // Each row pairs the label made from `key` with its field; rows appear in the order they are
    // added below.
    auto row = [&](const char* key, QWidget* field) {
        form->addRow(BuddyLabel(kDialog, key, field, group), field);
    };
    address_ = new QLineEdit(group);
    function_ = new QComboBox(group);
    function_->addItems(res::TrList(kDialog, 1007));
    message_ = new QLineEdit(group);
    message_->setMinimumWidth(320);
    encode_ = new QComboBox(group);
    encode_->addItems(res::TrList(kDialog, 1006));
    rate_ = new QComboBox(group);
    rate_->addItems(res::TrList(kDialog, 1008));
    row("label.address", address_);
    row("label.function", function_);
    row("label.message", message_);
    row("label.encode", encode_);
    row("label.bitrate", rate_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The button texts come from the dialog's own texts, so they follow the current language.
    buttons->button(QDialogButtonBox::Ok)->setText(res::TrDialog(kDialog, "1"));
    buttons->button(QDialogButtonBox::Cancel)->setText(res::TrDialog(kDialog, "2"));
    // accepted goes to the overridden accept, which can refuse; Cancel leaves `values_` as it was.
    connect(buttons, &QDialogButtonBox::accepted, this, &CTxDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CTxDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);

    // A hand-edited settings file or a pre-fill from a list entry can hold values the drop
    // lists do not have: those show the defaults, so OK always sends a call it can name.
    const TxDialogValues defaults;
    PutIndexOr(encode_, values_.encode, defaults.encode);
    PutIndexOr(function_, values_.fct, defaults.fct);
    PutText(message_, values_.msg, TextKind::kCp1252);
    PutIndexOr(rate_, values_.txbitrate, defaults.txbitrate);
    address_->setText(QString::number(static_cast<uint32_t>(values_.adr)));
}

// Both drop lists always yield a value, falling back to the default; only the message and the
// address can be refused. A refusal returns at once, so the fields taken before it are already
// written to `values_`: a refused address leaves the new coding, function, message and bit rate
// stored.
bool CTxDialog::TakeBack() {
    // In the order of the controls' exchange; the first refused value stops it.
    const TxDialogValues defaults;
    values_.encode = TakeIndexOr(encode_, defaults.encode);
    values_.fct = TakeIndexOr(function_, defaults.fct);
    if (!TakeText(message_, values_.msg, TextKind::kCp1252, kMaxMessageChars))
        return false;
    values_.txbitrate = TakeIndexOr(rate_, defaults.txbitrate);
    uint32_t address = 0;
    if (!TakeUnsigned(address_, address, 0, kMaxAddress))
        return false;
    // kMaxAddress (2097151) fits in an int, so the cast keeps the value.
    values_.adr = static_cast<int>(address);
    return true;
}

// Closes only when every value was taken back.
void CTxDialog::accept() {
    if (TakeBack())
        QDialog::accept();
}

}  // namespace varlo
