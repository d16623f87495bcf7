// CMyMessageBox: the self-closing notice ("Varlo Message"): a modeless, topmost box with a
// read-only centred text and an OK button that counts down "OK %d" and closes after 10 s,
// so that a notice never holds up reception. The view owns one. Main thread only.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <cstdint>
#include <functional>

namespace varlo {

class CMyMessageBox : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kTimeoutSeconds = 10;

    CMyMessageBox();

    // Shows `text` (or the text of a string id), centred on the screen, on top.
    void ShowMessage(const QString& text);
    void ShowMessage(int stringId);

    // Source of "now" in seconds (tests).
    void SetClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }
    // One countdown tick (the 1 s timer calls it).
    void OnTick();

    QString Text() const { return edit_->toPlainText(); }
    QString ButtonText() const { return ok_->text(); }

  protected:
    void done(int result) override;

  private:
    QTextEdit* edit_;
    QPushButton* ok_;
    QTimer timer_;
    std::function<int64_t()> clock_;
    int64_t shownAt_ = 0;
};

}  // namespace varlo
