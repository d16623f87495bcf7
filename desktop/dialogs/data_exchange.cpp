// Data exchange helpers.
#include "data_exchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <limits>

#include "prompter.h"
#include "qt_texts.h"
#include "settings_store.h"
#include "text_format.h"

namespace varlo {
bool Refuse(QWidget* field, const QString& message) {
    // The message box takes the field's window as parent, or none when the field is null.
    CurrentPrompter().Message(field ? field->window() : nullptr, message);
    SelectField(field);
    // Always false, so a taking-back helper can end with return Refuse(...).
    return false;
}

QString IntegerMessage() {
    return res::TrDialog(0, "ddx.int");
}

QString UnsignedMessage() {
    return res::TrDialog(0, "ddx.uint");
}

QString IntegerRangeMessage(long long minimum, long long maximum) {
    return FormatText(res::TrDialog(0, "ddx.range"),
                      QStringList{QString::number(minimum), QString::number(maximum)});
}

QString MaxCharsMessage(int maximum) {
    return FormatText(res::TrDialog(0, "ddx.chars"), maximum);
}

bool ParseInteger(const QString& text, int& value) {
    bool ok = false;
    // Parsing as long long and then checking against int refuses "3000000000" rather than wrapping
    // it; trimming accepts " 12 ", and base 10 refuses "0x10".
    const long long v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}

void PutInt(QLineEdit* edit, int value) {
    edit->setText(QString::number(value));
}

bool TakeInt(QLineEdit* edit, int& value, int minimum, int maximum) {
    int v = 0;
    if (!ParseInteger(edit->text(), v))
        return Refuse(edit, IntegerMessage());
    // The default range of 1 to 0 has minimum above maximum, which turns the range check off.
    if (minimum <= maximum && (v < minimum || v > maximum))
        return Refuse(edit, IntegerRangeMessage(minimum, maximum));
    // On any refusal `value` keeps its old contents.
    value = v;
    return true;
}

bool TakeUnsigned(QLineEdit* edit, uint32_t& value, uint32_t minimum, uint32_t maximum) {
    const QString text = edit->text().trimmed();
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, 10);
    // An explicit minus sign is refused, and 4294967296, one past the uint32_t range, gets the
    // unsigned message rather than the range message.
    if (!ok || text.startsWith(QLatin1Char('-')) || v > 0xFFFFFFFFull)
        return Refuse(edit, UnsignedMessage());
    if (v < minimum || v > maximum)
        return Refuse(edit, IntegerRangeMessage(minimum, maximum));
    value = static_cast<uint32_t>(v);
    return true;
}

void PutText(QLineEdit* edit, const std::string& holder, TextKind kind) {
    edit->setText(HolderToQString(holder, kind));
}

bool TakeText(QLineEdit* edit, std::string& holder, TextKind kind, int maxChars) {
    const QString text = edit->text();
    // The limit counts QString characters before conversion; zero or a negative limit means no
    // limit.
    if (maxChars > 0 && text.size() > maxChars)
        return Refuse(edit, MaxCharsMessage(maxChars));
    holder = QStringToHolder(text, kind);
    return true;
}

void PutCheck(QCheckBox* box, int value) {
    // Any nonzero value ticks the box; TakeCheck gives back only 0 or 1.
    box->setChecked(value != 0);
}

int TakeCheck(const QCheckBox* box) {
    return box->isChecked() ? 1 : 0;
}

void PutIndex(QComboBox* box, int value) {
    // An index outside the list clears the selection: 5 on a three-entry list becomes -1.
    box->setCurrentIndex(value >= 0 && value < box->count() ? value : -1);
}

int TakeIndex(const QComboBox* box) {
    return box->currentIndex();
}

void PutIndexOr(QComboBox* box, int value, int fallback) {
    // An out-of-range fallback still passes through PutIndex and so shows no selection.
    PutIndex(box, value >= 0 && value < box->count() ? value : fallback);
}

int TakeIndexOr(const QComboBox* box, int fallback) {
    const int index = box->currentIndex();
    return index >= 0 ? index : fallback;
}

void SelectField(QWidget* field) {
    if (!field)
        return;
    field->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->selectAll();
}

}  // namespace varlo
