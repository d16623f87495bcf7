// The modeless find dialog of the monitor list: a text field and "Find Next" (find only; no
// direction, case or whole-word options). The view owns it while it is open. Main thread.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

namespace varlo {

class CFindDialog : public QDialog {
    Q_OBJECT

  public:
    CFindDialog(const QString& text, QWidget* parent);
    QString FindText() const { return edit_->text(); }

  signals:
    // "Find Next" was pressed.
    void findNext(const QString& text);

  private:
    QLineEdit* edit_;
    QPushButton* next_;
};

}  // namespace varlo
