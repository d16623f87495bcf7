// The main window's placement values in the "Window size" group: "Rect" (the restored
// rectangle as "%04d %04d %04d %04d": left, top, right, bottom), "icon", "max", "AutoHide".
// Pure conversions plus reading and writing them. Called by the main frame on the main thread.
#pragma once

#include <QRect>
#include <QSettings>
#include <QString>

namespace varlo {

struct WindowPlacement {
    QRect normal = DefaultRect();  // restored geometry (right/bottom exclusive when stored)
    bool minimized = false;        // "icon"
    bool maximized = false;        // "max": maximised, or minimised from maximised
    bool autoHide = false;         // "AutoHide"

    static QRect DefaultRect() { return QRect(QPoint(10, 10), QPoint(499, 399)); }
};

// "%04d %04d %04d %04d" of left, top, right, bottom, right and bottom exclusive.
QString FormatRect(const QRect& rect);
// Reads the numbers at positions 0, 5, 10 and 15; a text of another layout (shorter, or with
// wider numbers) is read as four blank-separated numbers. Empty or unreadable: false.
bool ParseRect(const QString& text, QRect& rect);

WindowPlacement ReadPlacement(QSettings& store);
void WritePlacement(QSettings& store, const WindowPlacement& placement);

}  // namespace varlo
