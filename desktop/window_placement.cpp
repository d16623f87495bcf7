// Window placement values.
#include "window_placement.h"

#include <QStringList>
#include <algorithm>

namespace varlo {
namespace {

// Both ReadPlacement and WritePlacement open this group around their own reads or writes and close
// it afterwards.
const char* const kGroup = "Window size";

// atoi at a position: leading blanks, a sign, digits; 0 when there are none.
int NumberAt(const QString& text, int pos) {
    // Only ' ' counts as a leading blank; digits stop at the first non-digit or once the value
    // reaches 1000000, so at most seven are taken and the result stays in int range; e.g. "-012"
    // gives -12.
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

// Height of the strip at the top of a window by which it is dragged, and how much of its
// width must be on a screen to count as reachable.
constexpr int kTitleHeight = 24;
constexpr int kTitleReach = 48;

long long Distance2(const QPoint& a, const QPoint& b) {
    const long long dx = a.x() - b.x();
    const long long dy = a.y() - b.y();
    return dx * dx + dy * dy;
}

// Moved (and shrunk) onto the screen it overlaps most, or the nearest, unless its title bar
// can be reached.
QRect TitleOnScreen(const QRect& whole, const QList<QRect>& available) {
    // The title strip is at most 24 pixels high and at least 1, so a rectangle of zero height
    // still has a strip to test.
    const QRect title(whole.topLeft(),
                      QSize(whole.width(), std::min(kTitleHeight, std::max(1, whole.height()))));
    const QRect* best = nullptr;
    // Starting at -1 lets the first screen win even with no overlap, so `best` is set whenever
    // `available` is non-empty, which PulledOntoScreens checks first.
    long long bestArea = -1;
    long long bestDistance = 0;
    for (const QRect& screen : available) {
        const QRect reach = screen.intersected(title);
        // Reachable when some screen covers at least 48 pixels of the strip's width, or its full
        // width when the window is narrower.
        if (!reach.isEmpty() && reach.width() >= std::min(kTitleReach, whole.width()))
            return whole;
        const QRect overlap = screen.intersected(whole);
        const long long area =
            overlap.isEmpty() ? 0 : static_cast<long long>(overlap.width()) * overlap.height();
        const long long distance = Distance2(screen.center(), whole.center());
        // The greatest overlap wins; among equal areas, e.g. all 0 for a window off every screen,
        // the screen whose centre is nearest the window's centre wins.
        if (area > bestArea || (area == bestArea && distance < bestDistance)) {
            best = &screen;
            bestArea = area;
            bestDistance = distance;
        }
    }
    // Shrunk to the screen's size, then clamped inside it; e.g. an 800x600 window at x 2500 beside
    // a screen spanning 0..1919 moves to left 1120 (1919 - 800 + 1).
    QRect moved(whole.topLeft(), whole.size().boundedTo(best->size()));
    moved.moveLeft(std::clamp(moved.left(), best->left(), best->right() - moved.width() + 1));
    moved.moveTop(std::clamp(moved.top(), best->top(), best->bottom() - moved.height() + 1));
    return moved;
}

// No side longer than all screens together: a hand-edited size would otherwise cost the
// memory of a window of that size.
QRect WithinSpan(const QRect& stored, const QList<QRect>& available) {
    // The span is the bounding rectangle of all screens, gaps between them included.
    QRect span;
    for (const QRect& screen : available)
        span |= screen;
    QRect whole = stored;
    if (whole.width() > span.width()) {
        whole.setLeft(span.left());
        whole.setWidth(span.width());
    }
    if (whole.height() > span.height()) {
        whole.setTop(span.top());
        whole.setHeight(span.height());
    }
    return whole;
}

}  // namespace

QRect ClientRect(const QRect& whole, const QMargins& frame) {
    const QRect client = whole.marginsRemoved(frame);
    // Margins larger than the rectangle leave an invalid rectangle; a 1x1 rectangle at the
    // window's top-left corner is returned instead.
    return client.isValid() ? client : QRect(whole.topLeft(), QSize(1, 1));
}

QRect WholeRect(const QRect& client, const QMargins& frame) {
    return client.marginsAdded(frame);
}

QRect PulledOntoScreens(const QRect& whole, const QList<QRect>& available) {
    if (available.isEmpty())
        return whole;
    const QRect reachable = TitleOnScreen(whole, available);
    const QRect bounded = WithinSpan(reachable, available);
    // Only a rectangle that WithinSpan changed is pulled again, since moving its left or top edge
    // can leave its title bar off every screen.
    return bounded == reachable ? reachable : TitleOnScreen(bounded, available);
}

QString FormatRect(const QRect& r) {
    // QRect's right and bottom are inclusive, hence +1; the default (10,10)-(499,399) becomes
    // "0010 0010 0500 0400".
    return QString::asprintf("%04d %04d %04d %04d", r.left(), r.top(), r.right() + 1,
                             r.bottom() + 1);
}

bool ParseRect(const QString& text, QRect& rect) {
    int v[4];
    // The written layout exactly: 19 characters with blanks at 4, 9 and 14, each field read by
    // NumberAt, which takes a sign or leading blanks within a field.
    const bool fixed = text.size() == 19 && text[4] == QLatin1Char(' ') &&
                       text[9] == QLatin1Char(' ') && text[14] == QLatin1Char(' ');
    if (fixed) {
        for (int i = 0; i < 4; ++i)
            v[i] = NumberAt(text, i * 5);
    } else {
        // Any other text must be exactly four blank-separated integers, each parsed in full.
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
    // A zero or negative width or height is rejected; `rect` is only written on success.
    if (v[2] <= v[0] || v[3] <= v[1])
        return false;
    // Back from exclusive to QRect's inclusive right and bottom, the inverse of FormatRect.
    rect = QRect(QPoint(v[0], v[1]), QPoint(v[2] - 1, v[3] - 1));
    return true;
}

WindowPlacement ReadPlacement(QSettings& store) {
    WindowPlacement p;
    store.beginGroup(QLatin1String(kGroup));
    QRect rect;
    if (ParseRect(store.value(QStringLiteral("Rect")).toString(), rect)) {
        p.normal = rect;
        p.rectStored = true;
    }
    // Only the value 1 sets minimized or maximized, while any non-zero AutoHide counts.
    p.minimized = store.value(QStringLiteral("icon"), 0).toInt() == 1;
    p.maximized = store.value(QStringLiteral("max"), 0).toInt() == 1;
    p.autoHide = store.value(QStringLiteral("AutoHide"), 0).toInt() != 0;
    store.endGroup();
    return p;
}

void WritePlacement(QSettings& store, const WindowPlacement& p) {
    store.beginGroup(QLatin1String(kGroup));
    // The rectangle is written even when none was read, so the default then becomes the stored
    // value.
    store.setValue(QStringLiteral("Rect"), FormatRect(p.normal));
    store.setValue(QStringLiteral("icon"), p.minimized ? 1 : 0);
    store.setValue(QStringLiteral("max"), p.maximized ? 1 : 0);
    store.setValue(QStringLiteral("AutoHide"), p.autoHide ? 1 : 0);
    store.endGroup();
}

}  // namespace varlo
