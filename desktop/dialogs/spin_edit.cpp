// Number field with arrows bound to a range.
#include "spin_edit.h"

#include <QLineEdit>
#include <algorithm>

namespace varlo {

CSpinEdit::CSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // Uses Qt's CorrectToPreviousValue correction mode.
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    // Every change of the text, whether typed, set or stepped, is relayed as textEdited.
    connect(lineEdit(), &QLineEdit::textChanged, this, &CSpinEdit::textEdited);
}

void CSpinEdit::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
}

QString CSpinEdit::Text() const {
    return lineEdit()->text();
}

void CSpinEdit::SetText(const QString& text) {
    lineEdit()->setText(text);
}

bool CSpinEdit::Value(long long& value) const {
    bool ok = false;
    value = Text().trimmed().toLongLong(&ok);
    return ok;
}

// Text that does not parse counts as the minimum before stepping. For example, with a range of
// 5..20, an empty field stepped up becomes 6, and "25" stepped up is clamped to 20.
void CSpinEdit::stepBy(int steps) {
    long long v = 0;
    if (!Value(v))
        v = minimum_;
    v = std::clamp<long long>(v + steps, minimum_, maximum_);
    lineEdit()->setText(QString::number(v));
    lineEdit()->selectAll();
}

// When the text does not parse, both arrows stay enabled. Otherwise each arrow is enabled only
// while the value is short of that end of the range.
QAbstractSpinBox::StepEnabled CSpinEdit::stepEnabled() const {
    long long v = 0;
    if (!Value(v))
        return StepUpEnabled | StepDownEnabled;
    StepEnabled e = StepNone;
    if (v < maximum_)
        e |= StepUpEnabled;
    if (v > minimum_)
        e |= StepDownEnabled;
    return e;
}

// Allows only digits, plus a leading minus when enabled. An empty field is Acceptable, and the
// range is never checked here.
QValidator::State CSpinEdit::validate(QString& input, int&) const {
    for (int i = 0; i < input.size(); ++i) {
        const QChar c = input[i];
        if (c.isDigit())
            continue;
        if (allowNegative_ && i == 0 && c == QLatin1Char('-'))
            continue;
        return QValidator::Invalid;
    }
    return QValidator::Acceptable;
}

}  // namespace varlo
