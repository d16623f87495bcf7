// CFilter: the Filter page of the general sheet: the filter expressions, the filter function,
// filter files, and the actions on a hit (window to the front, a program to start).
// Main thread of the desktop program.
//
// Filter file: the filter text's bytes; written in text mode, so each LF becomes CR LF and
// the field's CR LF line breaks become CR CR LF (line breaks only separate expressions).
#pragma once

#include <string>

#include "property_sheet.h"
#include "sheet_context.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace varlo {

// The field's text with CR LF line breaks, as the setting holds it.
std::string FilterFromField(const QString& fieldText);
// The setting as the field shows it (any run of CR before an LF, or a lone CR, is one break).
QString FilterForField(const std::string& filter);
// The file's bytes for a filter text (LF written as CR LF).
std::string FilterFileBytes(const std::string& filter);

class CFilter : public CPropertyPage {
    Q_OBJECT

  public:
    explicit CFilter(const SheetContext& context, QWidget* parent = nullptr);

    bool DoDataExchange(bool save) override;

    QPlainTextEdit* FilterText() const { return filter_; }
    QComboBox* FilterFunction() const { return function_; }
    QCheckBox* ToTop() const { return totop_; }
    QCheckBox* StartProgram() const { return startprg_; }
    QLineEdit* ProgramName() const { return program_; }

    // The buttons' actions.
    void LoadFilterFile();
    void SaveFilterFile();
    void ChooseProgram();

  private:
    SheetContext context_;
    QPlainTextEdit* filter_ = nullptr;
    QComboBox* function_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* save_ = nullptr;
    QCheckBox* totop_ = nullptr;
    QCheckBox* startprg_ = nullptr;
    QPushButton* choose_ = nullptr;
    QLineEdit* program_ = nullptr;
};

}  // namespace varlo
