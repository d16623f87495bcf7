// CDecoder: the Decoder page of the POCSAG sheet: the function-bit table, the receive bit
// rate, Skyper mode, the demodulator and the character table file. Applying it saves and applies
// every setting (command 1310). Main thread of the desktop program.
#pragma once

#include "property_sheet.h"
#include "sheet_context.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace varlo {

class CDecoder : public CPropertyPage {
    Q_OBJECT

  public:
    explicit CDecoder(const SheetContext& context, QWidget* parent = nullptr);

    bool DoDataExchange(bool save) override;
    bool OnApply() override;

    QComboBox* FunctionList(int bits) const { return fct_[bits]; }
    QComboBox* BitRateList() const { return rate_; }
    QCheckBox* SkyperBox() const { return skyper_; }
    QComboBox* DemodList() const { return demod_; }
    QPushButton* TableButton() const { return table_; }

    // The table button's action: asks for a .tbl file and loads it at once.
    void ChooseTable();

  private:
    void ShowTableName();

    SheetContext context_;
    QComboBox* fct_[4] = {};
    QComboBox* rate_ = nullptr;
    QCheckBox* skyper_ = nullptr;
    QComboBox* demod_ = nullptr;
    QPushButton* table_ = nullptr;
};

// The base name of a table path: no folder, no extension ("…/default.tbl" -> "default").
QString TableBaseName(const std::string& path);

}  // namespace varlo
