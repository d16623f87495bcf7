// C-style placeholders of resource texts.
#include "text_format.h"

namespace varlo {

// Scans once, left to right: "%%" gives one "%", each "%d" or "%s" takes the next value (nothing
// once the values run out), and any other "%" stays. Example: "%d of %s%%" with {"3"} gives "3 of
// %".
QString FormatText(const QString& text, const QStringList& values) {
    QString out;
    out.reserve(text.size() + 16);
    int next = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('%') || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar k = text[i + 1];
        if (k == QLatin1Char('%')) {
            out += c;
            ++i;
        } else if (k == QLatin1Char('d') || k == QLatin1Char('s')) {
            if (next < values.size())
                out += values[next];
            ++next;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace varlo
