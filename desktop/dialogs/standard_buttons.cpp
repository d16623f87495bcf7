// Standard button texts.
#include "standard_buttons.h"

#include <QMessageBox>
#include <QPushButton>

#include "qt_texts.h"

namespace varlo {

// Looks the button up in a fixed table and reads its text from resource dialog 0. Any other
// button, such as Save, gets an empty string.
QString StandardButtonText(QDialogButtonBox::StandardButton button) {
    static constexpr struct {
        QDialogButtonBox::StandardButton button;
        const char* key;
    } kKeys[] = {
        {QDialogButtonBox::Ok, "button.ok"},       {QDialogButtonBox::Cancel, "button.cancel"},
        {QDialogButtonBox::Apply, "button.apply"}, {QDialogButtonBox::Help, "button.help"},
        {QDialogButtonBox::Yes, "button.yes"},     {QDialogButtonBox::No, "button.no"},
        {QDialogButtonBox::Close, "button.close"}};
    for (const auto& k : kKeys) {
        if (k.button == button)
            return res::TrDialog(0, k.key);
    }
    return QString();
}

namespace {

// QMessageBox's standard buttons carry QDialogButtonBox's values.
template <class Box>
void SetTexts(Box& box) {
    // Buttons whose lookup gives an empty text keep the text they already have.
    for (QAbstractButton* b : box.buttons()) {
        const QString text = StandardButtonText(
            static_cast<QDialogButtonBox::StandardButton>(box.standardButton(b)));
        if (!text.isEmpty())
            b->setText(text);
    }
}

}  // namespace

void SetStandardButtonTexts(QDialogButtonBox& box) {
    SetTexts(box);
}

void SetStandardButtonTexts(QMessageBox& box) {
    SetTexts(box);
}

}  // namespace varlo
