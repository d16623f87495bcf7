// CListManager: the List Management page of the general sheet: the length limits of the
// visible and the internal list, loading the last list at start-up and autosave. Applying it
// saves and applies every setting (command 1310). Main thread of the desktop program.
#pragma once

#include "property_sheet.h"
#include "sheet_context.h"

class QCheckBox;

namespace varlo {

class CSpinEdit;

class CListManager : public CPropertyPage {
    Q_OBJECT

  public:
    static constexpr int kMaxListEntries = 1000000;
    static constexpr int kMaxAutosaveMinutes = 1000;

    explicit CListManager(const SheetContext& context, QWidget* parent = nullptr);

    bool DoDataExchange(bool save) override;
    bool OnApply() override;

    QCheckBox* CutVisible() const { return cutvislist_; }
    CSpinEdit* CutVisibleNum() const { return cutvislistnum_; }
    QCheckBox* CutInternal() const { return cutinternalist_; }
    CSpinEdit* CutInternalNum() const { return cutinternalistnum_; }
    QCheckBox* AutoLoad() const { return autoload_; }
    QCheckBox* AutoSave() const { return autosave_; }
    CSpinEdit* AutoSaveNum() const { return autosavenum_; }

  private:
    SheetContext context_;
    QCheckBox* cutvislist_ = nullptr;
    CSpinEdit* cutvislistnum_ = nullptr;
    QCheckBox* cutinternalist_ = nullptr;
    CSpinEdit* cutinternalistnum_ = nullptr;
    QCheckBox* autoload_ = nullptr;
    QCheckBox* autosave_ = nullptr;
    CSpinEdit* autosavenum_ = nullptr;
};

}  // namespace varlo
