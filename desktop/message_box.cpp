// The desktop program's message boxes (see the header).
#include "message_box.h"

#include "qt_texts.h"
#include "standard_buttons.h"

namespace varlo {

QMessageBox::StandardButton AskUser(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                    QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, res::Tr(res::kStrAppTitle), text, buttons, parent);
    // Texts carry file names and reasons from outside: never read as markup.
    box.setTextFormat(Qt::PlainText);
    SetStandardButtonTexts(box);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace varlo
