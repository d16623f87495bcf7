// The Hardware page's SDR receiver group: the device (from SoapySDR's enumeration or typed
// as an argument string), sample rate, gain, ppm correction with the measured error taken
// over by one click, bias-tee, frequency correction, and up to eight channels with their
// labels. Moves values between its widgets and the SDR settings and checks them the way
// the runtime will use them. Main thread of the desktop program.
#pragma once

#include <QGroupBox>

#include "settings.h"
#include "sheet_context.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace varlo {

class SdrGroup : public QGroupBox {
    Q_OBJECT

  public:
    SdrGroup(const SheetContext& context, QWidget* parent);

    // False when a value was refused (the message shown, the field selected).
    bool DoDataExchange(SdrValues& values, bool save);

    QCheckBox* UseSdr() const { return usesdr_; }
    QComboBox* Device() const { return device_; }
    QLineEdit* Rate() const { return rate_; }
    QLineEdit* Ppm() const { return ppm_; }
    QPushButton* TakeMeasured() const { return takePpm_; }
    QTableWidget* Channels() const { return channels_; }
    // Fills the device list from the enumeration (the Refresh button).
    void RefreshDevices();

  signals:
    void changed();

  private:
    void ShowMeasured();

    SheetContext context_;
    QCheckBox* usesdr_ = nullptr;
    QComboBox* device_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QLineEdit* rate_ = nullptr;
    QLineEdit* center_ = nullptr;
    QCheckBox* gainAuto_ = nullptr;
    QSpinBox* gain_ = nullptr;
    QLineEdit* ppm_ = nullptr;
    QPushButton* takePpm_ = nullptr;
    QLabel* measured_ = nullptr;
    QCheckBox* biasTee_ = nullptr;
    QCheckBox* afc_ = nullptr;
    QTableWidget* channels_ = nullptr;
};

}  // namespace varlo
