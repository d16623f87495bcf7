// Builders the settings pages and dialogs share for their rows of controls: a label that
// moves the focus to its field, a screen-reader name taken from a control's text, and a
// digits-only line edit. Main thread of the desktop program.
#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace varlo {

// A label with text `key` of dialog `dialog` whose mnemonic moves the focus to `field`.
QLabel* BuddyLabel(int dialog, const char* key, QWidget* field, QWidget* parent);
// Names `field` for screen readers after `text`, a control's text, without its mnemonic.
void NameAfter(QWidget* field, QString text);
// Lets only the digits 0-9 be typed into `edit` (the value is checked when taken back).
void DigitsOnly(QLineEdit* edit);
// Makes a number field (a line edit or a spin edit) as wide as `digits` digits and its
// arrows, instead of stretching it across the page.
void NumberWidth(QWidget* field, int digits);
// A field that shows a value the user cannot edit: drawn on the window's colour like a
// label, left out of the Tab order (a click still selects its text for copying).
void ShowReadOnly(QLineEdit* edit);

}  // namespace varlo
