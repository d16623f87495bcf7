// The texts of Qt's standard dialog buttons (OK, Cancel, Apply, Help, Yes, No, Close) from
// the program's resource table, in the user-interface language; Qt's own translations are
// not shipped with the program. Every dialog with standard buttons calls it after creating
// them. Main thread of the desktop program.
#pragma once

#include <QDialogButtonBox>
#include <QString>

class QMessageBox;

namespace varlo {

// The text of `button` in the current language; empty for a button the table does not hold.
QString StandardButtonText(QDialogButtonBox::StandardButton button);
// Gives every standard button of `box` its text from the table.
void SetStandardButtonTexts(QDialogButtonBox& box);
void SetStandardButtonTexts(QMessageBox& box);

}  // namespace varlo
