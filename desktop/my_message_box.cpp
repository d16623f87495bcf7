// The self-closing message box.
#include "my_message_box.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "qt_texts.h"

namespace varlo {

// The box has no parent and stays on top. clock_ reads wall-clock seconds until SetClock replaces
// it.
CMyMessageBox::CMyMessageBox()
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint),
      clock_([] { return QDateTime::currentSecsSinceEpoch(); }) {
    setObjectName(QStringLiteral("myMessageBox"));
    setWindowTitle(res::TrDialog(186, "caption"));
    // Modeless: show() returns at once, so the caller carries on while the notice counts down.
    setModal(false);
    edit_ = new QTextEdit(this);
    edit_->setReadOnly(true);
    edit_->setFrameShape(QFrame::NoFrame);
    edit_->viewport()->setAutoFillBackground(false);
    ok_ = new QPushButton(res::TrDialog(186, "1"), this);
    ok_->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    layout->addWidget(ok_, 0, Qt::AlignHCenter);
    resize(320, 150);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &CMyMessageBox::OnTick);
}

void CMyMessageBox::ShowMessage(int stringId) {
    ShowMessage(res::Tr(stringId));
}

void CMyMessageBox::ShowMessage(const QString& text) {
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    edit_->setPlainText(plain);
    // Selecting the whole document and merging the format centres every paragraph, not only the
    // first one.
    QTextCursor cursor(edit_->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.mergeBlockFormat(centred);
    // The button text is set again here because an earlier countdown left "OK n" on it.
    ok_->setText(res::TrDialog(186, "1"));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The box is centred by its current size on the primary screen's available area. Without a
        // screen it stays where it was.
        move(area.center() - rect().center());
    }
    // Each ShowMessage takes a new start time and starts the timer again, so a second notice gets
    // the full 10 s.
    shownAt_ = clock_();
    timer_.start();
    show();
    raise();
}

void CMyMessageBox::OnTick() {
    // For example, on the third tick elapsed is 3 and the button reads 7. Once elapsed reaches 10
    // the box closes as accepted.
    const int64_t elapsed = clock_() - shownAt_;
    if (elapsed >= kTimeoutSeconds) {
        done(QDialog::Accepted);
        return;
    }
    ok_->setText(QString::fromUtf8(res::DialogText(186, "countdown"))
                     .replace(QStringLiteral("%d"), QString::number(kTimeoutSeconds - elapsed)));
}

// OK, the timeout, Escape and closing the window all end up here, so the timer never keeps ticking
// on a hidden box.
void CMyMessageBox::done(int result) {
    timer_.stop();
    QDialog::done(result);
}

}  // namespace varlo
