// Standard button texts.
#include "standard_buttons.h"

#include <QMessageBox>
#include <QPushButton>

#include "qt_texts.h"

namespace varlo {

// Looks up the translated text of a standard button through res::TrDialog with its "button.*" key.
// A button outside the seven listed cases answers an empty QString, which the callers below take
// as "keep the button's own text".
QString StandardButtonText(QDialogButtonBox::StandardButton button) {
    const char* key = nullptr;
    switch (button) {
        case QDialogButtonBox::Ok:
            key = "button.ok";
            break;
        case QDialogButtonBox::Cancel:
            key = "button.cancel";
            break;
        case QDialogButtonBox::Apply:
            key = "button.apply";
            break;
        case QDialogButtonBox::Help:
            key = "button.help";
            break;
        case QDialogButtonBox::Yes:
            key = "button.yes";
            break;
        case QDialogButtonBox::No:
            key = "button.no";
            break;
        case QDialogButtonBox::Close:
            key = "button.close";
            break;
        default:
            return QString();
    }
    return res::TrDialog(0, key);
}

// Relabels each button whose standard role has a key. A custom button has no standard role, so it
// falls to the default case and keeps the text it was given.
void SetStandardButtonTexts(QDialogButtonBox& box) {
    for (QAbstractButton* b : box.buttons()) {
        const QString text = StandardButtonText(box.standardButton(b));
        if (!text.isEmpty())
            b->setText(text);
    }
}

void SetStandardButtonTexts(QMessageBox& box) {
    // QMessageBox's standard buttons carry QDialogButtonBox's values.
    for (QAbstractButton* b : box.buttons()) {
        // A custom button comes back as NoButton, which StandardButtonText answers with an empty
        // text, so it is left alone.
        const auto which = static_cast<QDialogButtonBox::StandardButton>(box.standardButton(b));
        const QString text = StandardButtonText(which);
        if (!text.isEmpty())
            b->setText(text);
    }
}

}  // namespace varlo
