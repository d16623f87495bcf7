// CEncoder: the Encoder page of the POCSAG sheet: transmitter delay and the inverted lines.
// Main thread of the desktop program.
#pragma once

#include "property_sheet.h"
#include "sheet_context.h"

class QCheckBox;

namespace varlo {

class CSpinEdit;

class CEncoder : public CPropertyPage {
    Q_OBJECT

  public:
    static constexpr int kMinTxDelay = 5;
    static constexpr int kMaxTxDelay = 500;

    explicit CEncoder(const SheetContext& context, QWidget* parent = nullptr);

    bool DoDataExchange(bool save) override;

    CSpinEdit* TxDelay() const { return txdelay_; }
    QCheckBox* TxInvert() const { return txinv_; }
    QCheckBox* PttInvert() const { return pttinv_; }

  private:
    SheetContext context_;
    CSpinEdit* txdelay_ = nullptr;
    QCheckBox* txinv_ = nullptr;
    QCheckBox* pttinv_ = nullptr;
};

}  // namespace varlo
