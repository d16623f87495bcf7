// CEntryAlias: the list entry properties dialog: the alias and the file of one pager address.
// Ends with OK (1), Cancel (2) or Remove (3). Main thread of the desktop program.
#pragma once

#include <QDialog>

#include "aliases.h"

class QLineEdit;
class QPushButton;

namespace varlo {

class CEntryAlias : public QDialog {
    Q_OBJECT

  public:
    enum Result { kOk = 1, kCancel = 2, kRemove = 3 };
    static constexpr int kMaxAliasChars = 32;

    // Shows `entry` (address, alias, file); `Values` returns it with the edited texts.
    explicit CEntryAlias(const CAlias& entry, QWidget* parent = nullptr);

    CAlias Values() const;
    // Escape and the window's close button answer Cancel.
    void reject() override { done(kCancel); }

    QLineEdit* Address() const { return address_; }
    QLineEdit* Alias() const { return alias_; }
    QLineEdit* File() const { return file_; }
    QPushButton* ChooseButton() const { return choose_; }
    QPushButton* RemoveButton() const { return remove_; }

    // The Choose button's action: a file-open dialog whose path goes into the file field.
    void ChooseFile();

  private:
    CAlias entry_;
    QLineEdit* address_ = nullptr;
    QLineEdit* alias_ = nullptr;
    QLineEdit* file_ = nullptr;
    QPushButton* choose_ = nullptr;
    QPushButton* remove_ = nullptr;
};

}  // namespace varlo
