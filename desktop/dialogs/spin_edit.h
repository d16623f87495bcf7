// A number field with up-down arrows whose range binds only the arrows: typed digits are
// kept as typed (the page checks them, or takes them as they are). Digits only.
// Main thread of the desktop program.
#pragma once

#include <QAbstractSpinBox>
#include <QLineEdit>

namespace varlo {

class CSpinEdit : public QAbstractSpinBox {
    Q_OBJECT

  public:
    explicit CSpinEdit(QWidget* parent = nullptr);

    void SetRange(int minimum, int maximum);
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }
    // Whether a minus sign may be typed (off: digits only).
    void SetAllowNegative(bool allow) { allowNegative_ = allow; }

    QString Text() const;
    // The text field, for data exchange and its validation messages.
    QLineEdit* Edit() const { return lineEdit(); }
    void SetText(const QString& text);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

  signals:
    void textEdited();

  protected:
    StepEnabled stepEnabled() const override;

  private:
    bool Value(long long& value) const;

    int minimum_ = 0;
    int maximum_ = 100;
    bool allowNegative_ = false;
};

}  // namespace varlo
