// CHardware: the Hardware page of the POCSAG sheet: serial port, interrupt and device path,
// the capture device and channels, the receive line, signal monitoring, error correction,
// the FIR filter, the sync word text and the SDR receiver with its channels. Applying it saves and
// applies every setting (command 1310), which also checks the sync word text. Main thread of the
// desktop program.
#pragma once

#include "property_sheet.h"
#include "sheet_context.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace varlo {

class SdrGroup;

class CHardware : public CPropertyPage {
    Q_OBJECT

  public:
    static constexpr int kMaxSyncWordChars = 10;

    explicit CHardware(const SheetContext& context, QWidget* parent = nullptr);

    bool DoDataExchange(bool save) override;
    bool OnApply() override;

    QComboBox* IrqList() const { return irq_; }
    QComboBox* PortList() const { return port_; }
    QComboBox* DeviceList() const { return device_; }
    QLineEdit* SyncWord() const { return syncword_; }
    QComboBox* CaptureList() const { return card_; }
    QCheckBox* UseSoundcard() const { return usesndcrd_; }
    QCheckBox* UseCom() const { return usecom_; }
    QComboBox* RxLine() const { return rxline_; }
    QCheckBox* Monitor() const { return debug_; }
    QCheckBox* ErrorCorrection() const { return errcor_; }
    QCheckBox* Fir() const { return firflt_; }
    QComboBox* Channels() const { return channels_; }
    SdrGroup* Sdr() const { return sdr_; }

  private:
    SheetContext context_;
    QComboBox* irq_ = nullptr;
    QComboBox* port_ = nullptr;
    QComboBox* device_ = nullptr;
    QLineEdit* syncword_ = nullptr;
    QComboBox* card_ = nullptr;
    QCheckBox* usesndcrd_ = nullptr;
    QCheckBox* usecom_ = nullptr;
    QComboBox* rxline_ = nullptr;
    QCheckBox* debug_ = nullptr;
    QCheckBox* errcor_ = nullptr;
    QCheckBox* firflt_ = nullptr;
    QComboBox* channels_ = nullptr;
    SdrGroup* sdr_ = nullptr;
};

}  // namespace varlo
