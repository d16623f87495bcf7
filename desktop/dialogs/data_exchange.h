// Data exchange helpers of the pages and dialogs: numbers, texts, check boxes and drop lists
// moved between a control and a setting, with the usual validation messages. Each taking-back
// helper returns false after it has shown its message and selected the field.
// Main thread of the desktop program.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "settings.h"

class QAbstractSpinBox;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QWidget;

namespace varlo {

// The validation messages (in the user's language).
QString IntegerMessage();
QString UnsignedMessage();
QString IntegerRangeMessage(long long minimum, long long maximum);
QString MaxCharsMessage(int maximum);

// Parses a whole decimal number (optional sign, blanks around it); false for anything else
// or a value outside int.
bool ParseInteger(const QString& text, int& value);

void PutInt(QLineEdit* edit, int value);
// Takes the number back; with minimum <= maximum also checks the range.
bool TakeInt(QLineEdit* edit, int& value, int minimum = 1, int maximum = 0);
// An unsigned number in [minimum, maximum].
bool TakeUnsigned(QLineEdit* edit, uint32_t& value, uint32_t minimum, uint32_t maximum);

void PutText(QLineEdit* edit, const std::string& holder, TextKind kind);
// At most `maxChars` characters (0: no limit).
bool TakeText(QLineEdit* edit, std::string& holder, TextKind kind, int maxChars = 0);

void PutCheck(QCheckBox* box, int value);
int TakeCheck(const QCheckBox* box);

// A drop list's index: -1 (or an index past the end) selects nothing.
void PutIndex(QComboBox* box, int value);
int TakeIndex(const QComboBox* box);
// A drop list that must always hold a choice: a value outside its entries selects
// `fallback`, and an empty choice is taken back as `fallback`.
void PutIndexOr(QComboBox* box, int value, int fallback);
int TakeIndexOr(const QComboBox* box, int fallback);

// Selects a field that refused its value.
void SelectField(QWidget* field);
// Shows `message` about `field`, puts the focus back on it and returns false.
bool Refuse(QWidget* field, const QString& message);

}  // namespace varlo
