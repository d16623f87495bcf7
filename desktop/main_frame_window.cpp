// The main window's placement, the tray and the window state.
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <cstdio>

#include "command_table.h"
#include "icons.h"
#include "main_frame.h"
#include "message_box.h"
#include "my_status_bar.h"
#include "qt_texts.h"
#include "tamsa_doc.h"
#include "tamsa_view.h"

namespace varlo {
namespace {

const char* const kBarsGroup = "Bars";

}  // namespace

// --- Placement and tray -----------------------------------------------------------------------

void CMainFrame::ActivateFirstTime() {
    if (!firstActivation_)
        return;
    firstActivation_ = false;
    auto s = store_();
    const WindowPlacement p = ReadPlacement(*s);
    hideWhenMinimized_ = p.autoHide;
    restoreState(s->value(QStringLiteral("%1/State").arg(QLatin1String(kBarsGroup))).toByteArray());
    RestoreSpectrumShown(*s);
    statusBar_->setVisible(
        s->value(QStringLiteral("%1/StatusBar").arg(QLatin1String(kBarsGroup)), true).toBool());
    levelVisible_ = levelBar_->isVisibleTo(this) || !levelBar_->isHidden();
    QRect whole = p.normal;
    if (!p.rectStored) {
        // The default rectangle was drawn for a smaller font: at the first start it is
        // widened until the toolbar shows every button and the status bar every pane.
        const QMargins frame = FrameMargins();
        const int allowance = frame.isNull() ? 16 : frame.left() + frame.right();
        // The status bar's own hint is not laid out yet here: its panes are summed up, with
        // the input pane as "No receiver enabled", which may show once the settings apply.
        int statusNeeded = 32;  // the size grip and the bar's margins
        for (QWidget* pane : statusBar_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            int width = std::max(pane->sizeHint().width(), pane->minimumWidth());
            if (pane == statusBar_->InputPane()) {
                width = std::max(
                    width,
                    QFontMetrics(pane->font()).horizontalAdvance(res::Tr(res::kStrNoReceiverPane)) +
                        8);
            } else if (pane->isHidden()) {
                continue;
            }
            statusNeeded += width + 8;  // the gap between panes
        }
        const int needed = std::max(toolBar_->sizeHint().width(), statusNeeded);
        whole.setWidth(std::max(whole.width(), needed + allowance));
    }
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    PlaceWhole(PulledOntoScreens(whole, screens));
    if (p.minimized) {
        setWindowState(p.maximized ? (Qt::WindowMinimized | Qt::WindowMaximized)
                                   : Qt::WindowMinimized);
        if (hideWhenMinimized_ && trayAvailable()) {
            HideToTray();
            return;
        }
        show();
    } else if (p.maximized) {
        showMaximized();
    } else {
        show();
    }
}

WindowPlacement CMainFrame::CurrentPlacement() const {
    WindowPlacement p;
    const Qt::WindowStates state = windowState();
    p.normal =
        WholeRect(normalGeometry().isValid() ? normalGeometry() : geometry(), FrameMargins());
    p.minimized = (state & Qt::WindowMinimized) || inTray_;
    p.maximized = (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
    p.autoHide = hideWhenMinimized_;
    return p;
}

void CMainFrame::SavePlacement() {
    auto s = store_();
    WritePlacement(*s, CurrentPlacement());
    s->setValue(QStringLiteral("%1/State").arg(QLatin1String(kBarsGroup)), saveState());
    SaveSpectrumShown(*s);
    s->setValue(QStringLiteral("%1/StatusBar").arg(QLatin1String(kBarsGroup)),
                !statusBar_->isHidden());
}

QMargins CMainFrame::FrameMargins() const {
    const QWindow* window = windowHandle();
    return window != nullptr ? window->frameMargins() : QMargins();
}

void CMainFrame::PlaceWhole(const QRect& whole) {
    // The window manager's frame is known only once it has framed the window: until then the
    // whole rectangle is kept and the client area fitted into it when the frame appears.
    const QMargins frame = FrameMargins();
    setGeometry(ClientRect(whole, frame));
    pendingWhole_ = frame.isNull() ? whole : QRect();
}

bool CMainFrame::event(QEvent* event) {
    const QEvent::Type type = event->type();
    if (pendingWhole_.isValid() &&
        (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show)) {
        const QMargins frame = FrameMargins();
        if (!frame.isNull() && windowState() == Qt::WindowNoState) {
            const QRect whole = pendingWhole_;
            pendingWhole_ = QRect();
            setGeometry(ClientRect(whole, frame));
        }
    }
    return QMainWindow::event(event);
}

void CMainFrame::HideToTray() {
    if (!trayAvailable()) {
        // Without a tray a hidden window could not be reached again: minimise normally.
        if (!isMinimized())
            showMinimized();
        return;
    }
    if (!tray_) {
        tray_ = new QSystemTrayIcon(ProgramIcon(), this);
        connect(tray_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        RestoreFromTray();
                });
        auto* menu = new QMenu(this);
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            menu->clear();
            commands_.FillPopup(menu, res::ContextMenu(), [this](int id) {
                return id != res::kCmdTransmit || doc_.Holders().hardware.usecom != 0;
            });
        });
        tray_->setContextMenu(menu);
    }
    tray_->setToolTip(res::Tr(res::kStrTrayTip));
    tray_->show();
    hide();
    inTray_ = true;
}

void CMainFrame::RestoreFromTray() {
    if (tray_)
        tray_->hide();
    inTray_ = false;
    if (windowState() & Qt::WindowMinimized) {
        if (windowState() & Qt::WindowMaximized)
            showMaximized();
        else
            showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

void CMainFrame::SetTrayTip(const QString& text) {
    trayTip_ = text.left(127);
    if (tray_ && tray_->isVisible())
        tray_->setToolTip(trayTip_);
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
        hideWhenMinimized_ && !inTray_ && trayAvailable()) {
        QTimer::singleShot(0, this, [this] {
            if (windowState() & Qt::WindowMinimized)
                HideToTray();
        });
    }
}

}  // namespace varlo
