// The desktop program's own questions and warnings: the program's title as caption and the
// buttons' texts from the resource table, so they follow the program's language even where
// Qt's translations are not installed. Main thread.
#pragma once

#include <QMessageBox>

namespace varlo {

// Shows a modal box over `parent` and returns the button the user chose.
QMessageBox::StandardButton AskUser(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);

}  // namespace varlo
