// Encoder page.
#include "encoder_page.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

#include "data_exchange.h"
#include "page_widgets.h"
#include "qt_texts.h"
#include "spin_edit.h"
#include "tamsa_doc.h"

namespace varlo {

namespace {
constexpr int kDialog = 138;
}

CEncoder::CEncoder(const SheetContext& context, QWidget* parent)
    : CPropertyPage(res::TrDialog(kDialog, "caption"), parent), context_(context) {
    auto* delayGroup = new QGroupBox(res::TrDialog(kDialog, "group.txdelay"), this);
    auto* delayRow = new QHBoxLayout(delayGroup);
    auto* icon = new QLabel(delayGroup);
    // The standard style icon is drawn at 32 by 32 pixels beside the delay field.
    icon->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(32, 32));
    txdelay_ = new CSpinEdit(delayGroup);
    // The arrows step through the accepted delays; the value is checked when it is taken back.
    txdelay_->SetRange(kMinTxDelay, kMaxTxDelay);
    NameAfter(txdelay_, res::TrDialog(kDialog, "group.txdelay"));
    NumberWidth(txdelay_, 3);
    delayRow->addWidget(icon);
    delayRow->addWidget(txdelay_);
    delayRow->addStretch(1);

    auto* invertGroup = new QGroupBox(res::TrDialog(kDialog, "group.invert"), this);
    auto* invertBox = new QVBoxLayout(invertGroup);
    txinv_ = new QCheckBox(res::TrDialog(kDialog, "1009"), invertGroup);
    pttinv_ = new QCheckBox(res::TrDialog(kDialog, "1011"), invertGroup);
    invertBox->addWidget(txinv_);
    invertBox->addWidget(pttinv_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(delayGroup);
    layout->addWidget(invertGroup);
    layout->addStretch(1);

    connect(txdelay_, &CSpinEdit::textEdited, this, &CEncoder::Changed);
    connect(txinv_, &QCheckBox::toggled, this, &CEncoder::Changed);
    connect(pttinv_, &QCheckBox::toggled, this, &CEncoder::Changed);
}

bool CEncoder::DoDataExchange(bool save) {
    EncoderValues& e = context_.doc->Holders().encoder;
    if (!save) {
        // Loading never refuses, so a stored delay outside 5 to 500 is still shown as it is.
        txdelay_->SetText(QString::number(e.txdelay));
        PutCheck(txinv_, e.txinv);
        PutCheck(pttinv_, e.pttinv);
        return true;
    }
    int delay = 0;
    // The delay is checked against kMinTxDelay and kMaxTxDelay on the inner edit: "600" is refused
    // with the range message and the field is selected. Because this happens first, a refusal also
    // leaves both inversion settings unsaved.
    if (!TakeInt(txdelay_->Edit(), delay, kMinTxDelay, kMaxTxDelay))
        return false;
    e.txdelay = delay;
    // The inversion boxes are stored as 0 or 1.
    e.txinv = TakeCheck(txinv_);
    e.pttinv = TakeCheck(pttinv_);
    return true;
}

}  // namespace varlo
