// Shared row builders.
#include "page_widgets.h"

#include <QAbstractSpinBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyle>

#include "qt_texts.h"

namespace varlo {

QLabel* BuddyLabel(int dialog, const char* key, QWidget* field, QWidget* parent) {
    auto* label = new QLabel(res::TrDialog(dialog, key), parent);
    label->setBuddy(field);
    return label;
}

void NameAfter(QWidget* field, QString text) {
    // remove('&') strips the mnemonic markers; for example, "&Port" becomes "Port".
    field->setAccessibleName(text.remove(QLatin1Char('&')));
}

void DigitsOnly(QLineEdit* edit) {
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
}

void NumberWidth(QWidget* field, int digits) {
    const QFontMetrics metrics(field->font());
    // The width is the advance of `digits` zeros plus 16 pixels. A spin box also gets the
    // scroll-bar extent plus 8 for its arrows. For example, 5 zeros at 7 pixels each give 35 + 16
    // = 51.
    int width = metrics.horizontalAdvance(QString(digits, QLatin1Char('0'))) + 16;
    if (qobject_cast<QAbstractSpinBox*>(field) != nullptr)
        width += field->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, field) + 8;
    field->setFixedWidth(width);
}

void ShowReadOnly(QLineEdit* edit) {
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus);
    QPalette palette = edit->palette();
    // Filling Base with the Window colour makes the field look like the page behind it.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    edit->setPalette(palette);
}

}  // namespace varlo
