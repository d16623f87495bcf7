// CTxDialog: the transmit dialog: address, function code, message, coding and bit rate of one
// call. Its values are the transmit settings (`adr`, `fct`, `msg`, `encode`, `txbitrate`),
// so the last values used come back next time. Main thread of the desktop program.
#pragma once

#include <QDialog>

#include "settings.h"

class QComboBox;
class QDialogButtonBox;
class QLineEdit;

namespace varlo {

class CTxDialog : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kMaxMessageChars = 256;
    static constexpr uint32_t kMaxAddress = 2097151;

    // `values` must outlive the dialog; it is filled into the controls now and taken back
    // (checked) on OK.
    CTxDialog(TxDialogValues& values, QWidget* parent = nullptr);

    // OK: takes the values back; a refused one keeps the dialog open.
    void accept() override;

    QLineEdit* Address() const { return address_; }
    QComboBox* Function() const { return function_; }
    QLineEdit* Message() const { return message_; }
    QComboBox* Encode() const { return encode_; }
    QComboBox* BitRate() const { return rate_; }

  private:
    bool TakeBack();

    TxDialogValues& values_;
    QLineEdit* address_ = nullptr;
    QComboBox* function_ = nullptr;
    QLineEdit* message_ = nullptr;
    QComboBox* encode_ = nullptr;
    QComboBox* rate_ = nullptr;
};

}  // namespace varlo
