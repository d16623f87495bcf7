// Splash window.
#include "splash_wnd.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "icons.h"
#include "qt_texts.h"

namespace varlo {

CSplashWnd::CSplashWnd(QWidget* owner)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("splash"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    auto* logo = new QLabel(this);
    logo->setPixmap(LogoPixmap(128));
    logo->setAlignment(Qt::AlignCenter);
    auto* name = new QLabel(QStringLiteral("Varlo"), this);
    QFont big = name->font();
    big.setBold(true);
    // The name is drawn bold at twice the default point size.
    big.setPointSizeF(big.pointSizeF() * 2);
    name->setFont(big);
    name->setAlignment(Qt::AlignCenter);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* version = new QLabel(QString::fromUtf8(res::DialogText(137, "1017")), this);
    version->setAlignment(Qt::AlignCenter);
    auto* notice = new QLabel(res::TrDialog(137, "notice"), this);
    notice->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(logo);
    layout->addWidget(name);
    layout->addWidget(line);
    layout->addWidget(version);
    layout->addWidget(notice);
}

void CSplashWnd::ShowNow() {
    // The size must be fixed before centring, since rect() depends on it. Centred on the primary
    // screen's available area; with no screen it stays where it is.
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    // An immediate repaint and an event pass that excludes user input let the splash appear while
    // startup keeps the event loop busy, without handling clicks or keys.
    repaint();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace varlo
