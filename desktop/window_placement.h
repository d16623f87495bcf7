// The main window's placement values in the "Window size" group: "Rect" (the restored
// rectangle as "%04d %04d %04d %04d": left, top, right, bottom), "icon", "max", "AutoHide".
// Pure conversions plus reading and writing them. Called by the main frame on the main thread.
#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSettings>
#include <QString>

namespace varlo {

struct WindowPlacement {
    QRect normal = DefaultRect();  // restored geometry (right/bottom exclusive when stored)
    bool minimized = false;        // "icon"
    bool maximized = false;        // "max": maximised, or minimised from maximised
    bool autoHide = false;         // "AutoHide"
    bool rectStored = false;       // "Rect" was there (else `normal` is the default)

    static QRect DefaultRect() { return QRect(QPoint(10, 10), QPoint(499, 399)); }
};

// The client area inside a whole-window rectangle (frame and title bar included), and back.
// The stored "Rect" is the whole window's.
QRect ClientRect(const QRect& whole, const QMargins& frame);
QRect WholeRect(const QRect& client, const QMargins& frame);

// A whole-window rectangle brought onto the screens: first a side longer than all screens'
// available areas together spans them exactly; then, whenever its title bar would not lie on
// any screen, it is moved (and, when larger, shrunk) into the available area of the screen it
// overlaps most, or of the nearest screen: a stored placement from a monitor that is gone
// comes back into view. A rectangle of a usable size whose title bar can be reached stays as
// it is. No screens: unchanged.
QRect PulledOntoScreens(const QRect& whole, const QList<QRect>& available);

// "%04d %04d %04d %04d" of left, top, right, bottom, right and bottom exclusive.
QString FormatRect(const QRect& rect);
// Reads the numbers at positions 0, 5, 10 and 15; a text of another layout (shorter, or with
// wider numbers) is read as four blank-separated numbers. Empty or unreadable: false.
bool ParseRect(const QString& text, QRect& rect);

WindowPlacement ReadPlacement(QSettings& store);
void WritePlacement(QSettings& store, const WindowPlacement& placement);

}  // namespace varlo
