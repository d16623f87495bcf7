// Window placement values.
#include "window_placement.h"

#include <QStringList>

namespace varlo {
namespace {

const char* const kGroup = "Window size";

// atoi at a position: leading blanks, a sign, digits; 0 when there are none.
int NumberAt(const QString& text, int pos) {
    int i = pos;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    int sign = 1;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        sign = text[i] == QLatin1Char('-') ? -1 : 1;
        ++i;
    }
    long long value = 0;
    while (i < text.size() && text[i].isDigit() && value < 1000000)
        value = value * 10 + text[i++].digitValue();
    return static_cast<int>(sign * value);
}

}  // namespace

QString FormatRect(const QRect& r) {
    return QString::asprintf("%04d %04d %04d %04d", r.left(), r.top(), r.right() + 1,
                             r.bottom() + 1);
}

bool ParseRect(const QString& text, QRect& rect) {
    int v[4];
    const bool fixed = text.size() == 19 && text[4] == QLatin1Char(' ') &&
                       text[9] == QLatin1Char(' ') && text[14] == QLatin1Char(' ');
    if (fixed) {
        for (int i = 0; i < 4; ++i)
            v[i] = NumberAt(text, i * 5);
    } else {
        const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() != 4)
            return false;
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            v[i] = parts[i].toInt(&ok);
            if (!ok)
                return false;
        }
    }
    if (v[2] <= v[0] || v[3] <= v[1])
        return false;
    rect = QRect(QPoint(v[0], v[1]), QPoint(v[2] - 1, v[3] - 1));
    return true;
}

WindowPlacement ReadPlacement(QSettings& store) {
    WindowPlacement p;
    store.beginGroup(QLatin1String(kGroup));
    QRect rect;
    if (ParseRect(store.value(QStringLiteral("Rect")).toString(), rect))
        p.normal = rect;
    p.minimized = store.value(QStringLiteral("icon"), 0).toInt() == 1;
    p.maximized = store.value(QStringLiteral("max"), 0).toInt() == 1;
    p.autoHide = store.value(QStringLiteral("AutoHide"), 0).toInt() != 0;
    store.endGroup();
    return p;
}

void WritePlacement(QSettings& store, const WindowPlacement& p) {
    store.beginGroup(QLatin1String(kGroup));
    store.setValue(QStringLiteral("Rect"), FormatRect(p.normal));
    store.setValue(QStringLiteral("icon"), p.minimized ? 1 : 0);
    store.setValue(QStringLiteral("max"), p.maximized ? 1 : 0);
    store.setValue(QStringLiteral("AutoHide"), p.autoHide ? 1 : 0);
    store.endGroup();
}

}  // namespace varlo
