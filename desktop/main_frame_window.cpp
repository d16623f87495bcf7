// The main window's placement, the tray and the window state.
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMimeData>
#include <QTimer>
#include <QWindowStateChangeEvent>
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
    levelVisible_ = levelBar_->isVisibleTo(this) || !levelBar_->isHidden();
    setGeometry(p.normal);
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
    p.normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    p.minimized = (state & Qt::WindowMinimized) || inTray_;
    p.maximized = (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
    p.autoHide = hideWhenMinimized_;
    return p;
}

void CMainFrame::SavePlacement() {
    auto s = store_();
    WritePlacement(*s, CurrentPlacement());
    s->setValue(QStringLiteral("%1/State").arg(QLatin1String(kBarsGroup)), saveState());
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
