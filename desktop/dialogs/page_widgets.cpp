// Shared row builders.
#include "page_widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "qt_texts.h"

namespace varlo {

QLabel* BuddyLabel(int dialog, const char* key, QWidget* field, QWidget* parent) {
    auto* label = new QLabel(res::TrDialog(dialog, key), parent);
    label->setBuddy(field);
    return label;
}

void NameAfter(QWidget* field, QString text) {
    field->setAccessibleName(text.remove(QLatin1Char('&')));
}

void DigitsOnly(QLineEdit* edit) {
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
}

}  // namespace varlo
