// Fills the C-style placeholders of a resource text ("%d", "%s", "%%") with values, in order.
// Main thread of the desktop program.
#pragma once

#include <QString>
#include <QStringList>

namespace varlo {

QString FormatText(const QString& text, const QStringList& values);
inline QString FormatText(const QString& text, const QString& value) {
    return FormatText(text, QStringList{value});
}
inline QString FormatText(const QString& text, long long value) {
    return FormatText(text, QStringList{QString::number(value)});
}

}  // namespace varlo
