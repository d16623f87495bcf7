// Filling and painting the health table.
#include "health_table.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QStaticText>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "diagnosis_text.h"
#include "qt_texts.h"

namespace varlo {
namespace {

// Space on each side of a cell's text; every column width includes it twice.
constexpr int kPad = 6;
// One header per column, in column order; PutRows and the alignment rule (columns 0 to 3 left, the
// rest right) use the same indices.
const int kHeaderIds[CHealthTable::kColumns] = {
    res::kStrColSource,  res::kStrColRate,      res::kStrColState,    res::kStrColPolarity,
    res::kStrColCallSnr, res::kStrColRecentSnr, res::kStrColClock,    res::kStrColPreambles,
    res::kStrColCalls,   res::kStrColCorrected, res::kStrColRejected, res::kStrColLevel,
    res::kStrColClipped,
};
// The widest text a column may hold besides its header.
const char* const kWidest[CHealthTable::kColumns] = {
    "",      "2400",  "",      "",      "-88.8",       "-88.8",  "-88888",
    "88888", "88888", "88888", "88888", "-120 / -120", "888888",
};

}  // namespace

// Sets up each cell's text and plain format first; Retranslate then fills the headers, measures
// the columns and makes the pens.
CHealthTable::CHealthTable(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("healthTable"));
    for (auto& row : cells_) {
        for (CellText& c : row) {
            c.text.reserve(24);
            c.shown.setTextFormat(Qt::PlainText);
        }
    }
    for (QStaticText& t : headerTexts_)
        t.setTextFormat(Qt::PlainText);
    Retranslate();
}

void CHealthTable::Retranslate() {
    for (int c = 0; c < kColumns; ++c) {
        headers_[c] = res::Tr(kHeaderIds[c]);
        headerTexts_[c].setText(headers_[c]);
    }
    // Texts that depend on the language are made again.
    for (auto& row : cells_) {
        // A key starting with byte 1 differs from any text Put gets next that does not start with
        // that byte, even an empty one, so every cell is rebuilt in the new language on the next
        // update.
        for (CellText& c : row)
            c.key[0] = '\x01';
    }
    MeasureColumns();
    MakePens();
}

// The alarm colour is fixed; the others follow the palette, and changeEvent remakes them when it
// changes.
void CHealthTable::MakePens() {
    const QPalette& pal = palette();
    headerPen_ = QPen(pal.buttonText().color());
    textPen_ = QPen(pal.text().color());
    midPen_ = QPen(pal.mid().color());
    alarmPen_ = QPen(QColor(200, 30, 30));
}

// Each column is as wide as the widest of its header, its sample text and, for the source, state
// and polarity columns, every text they can show, including the labels last given by SetChannels.
// Runs again on each font, language or label change.
void CHealthTable::MeasureColumns() {
    const QFontMetrics fm(font());
    const res::Language lang = res::CurrentLanguage();
    for (int c = 0; c < kColumns; ++c) {
        int w = std::max(fm.horizontalAdvance(headers_[c]),
                         fm.horizontalAdvance(QString::fromLatin1(kWidest[c])));
        if (c == 0) {
            for (int id : {res::kStrChannelLeft, res::kStrChannelRight, res::kStrChannelMono})
                w = std::max(w, fm.horizontalAdvance(res::Tr(id)));
            for (const std::string& label : labels_)
                w = std::max(w, fm.horizontalAdvance(QString::fromStdString(label)));
        } else if (c == 2) {
            for (DecoderState s :
                 {DecoderState::kOff, DecoderState::kSearching, DecoderState::kPreamble,
                  DecoderState::kSynchronised, DecoderState::kReceiving})
                w = std::max(
                    w, fm.horizontalAdvance(QString::fromUtf8(res::DecoderStateText(s, lang))));
        } else if (c == 3) {
            for (int id : {res::kStrPolarityAsSent, res::kStrPolarityInverted})
                w = std::max(w, fm.horizontalAdvance(res::Tr(id)));
        }
        widths_[c] = w + 2 * kPad;
    }
    rowHeight_ = fm.height() + 4;
    // Each figure glyph is laid out once and its advance stored, so DrawFigure only subtracts
    // widths and draws prepared texts.
    for (int g = 0; g < kGlyphs; ++g) {
        glyphs_[g].setTextFormat(Qt::PlainText);
        glyphs_[g].setText(QString(QLatin1Char(kFigureGlyphs[g])));
        glyphs_[g].prepare(QTransform(), font());
        glyphWidths_[g] = fm.horizontalAdvance(QLatin1Char(kFigureGlyphs[g]));
    }
    updateGeometry();
}

// Room for at least kHealthRates rows, so the table keeps the height of one source before any
// snapshot.
QSize CHealthTable::sizeHint() const {
    int w = 0;
    for (int c : widths_)
        w += c;
    return QSize(w, HeightForRows(std::max(rows_, kHealthRates)));
}

void CHealthTable::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        MeasureColumns();
    if (event->type() == QEvent::PaletteChange)
        MakePens();
    QWidget::changeEvent(event);
}

// Stores the text only when its first sizeof key - 1 bytes differ from the stored key; an alarm
// change alone still marks the table for repaint. `changed_` gathers such changes until SetRows.
void CHealthTable::Put(int row, int column, const char* text, bool alarm) {
    CellText& c = cells_[row][column];
    if (c.alarm != alarm)
        changed_ = true;
    c.alarm = alarm;
    if (std::strncmp(c.key, text, sizeof c.key - 1) == 0)
        return;
    std::strncpy(c.key, text, sizeof c.key - 1);
    c.key[sizeof c.key - 1] = '\0';
    // Figures are right-aligned columns after the state and polarity.
    c.figure = column > 3 && std::strlen(text) < sizeof c.key &&
               std::strspn(text, kFigureGlyphs) == std::strlen(text);
    if (!c.figure) {
        c.text = QString::fromUtf8(text);
        c.shown.setText(c.text);
    }
    changed_ = true;
}

// Right-aligned: walks the text from its last character, moving left by each glyph's advance from
// the cell's right edge less kPad. The glyph index is valid because Put marks a figure only when
// every character is in kFigureGlyphs.
void CHealthTable::DrawFigure(QPainter& p, int x, int y, int column, const char* text) {
    double right = x + widths_[column] - kPad;
    const double top = y + (rowHeight_ - glyphs_[0].size().height()) / 2;
    for (size_t i = std::strlen(text); i-- > 0;) {
        const int g = static_cast<int>(std::strchr(kFigureGlyphs, text[i]) - kFigureGlyphs);
        right -= glyphWidths_[g];
        p.drawStaticText(QPointF(right, top), glyphs_[g]);
    }
}

void CHealthTable::DrawCell(QPainter& p, int x, int y, int column, const QStaticText& text) {
    // Static texts keep their layout between paints: drawing them allocates nothing.
    const QSizeF size = text.size();
    // Columns up to polarity start kPad from the left, the rest end kPad from the right, and all
    // are centred vertically.
    const double left = column <= 3 ? x + kPad : x + widths_[column] - kPad - size.width();
    p.drawStaticText(QPointF(left, y + (rowHeight_ - size.height()) / 2), text);
}

// A single device: labels from SetChannels are dropped, and the columns are remeasured only if
// there were any. Two channels give Left and Right row groups, and any other count gives one Mono
// group, each kHealthRates rows starting at ch * kHealthRates.
void CHealthTable::SetSnapshot(const HealthSnapshot& s) {
    if (!labels_.empty()) {
        labels_.clear();
        MeasureColumns();
    }
    const int channels = s.channels == 2 ? 2 : 1;
    for (int ch = 0; ch < channels; ++ch) {
        const int source = channels == 1 ? res::kStrChannelMono
                           : ch == 0     ? res::kStrChannelLeft
                                         : res::kStrChannelRight;
        PutRows(ch * kHealthRates, res::Text(source), s, ch, true);
    }
    SetRows(channels * kHealthRates);
}

// One row group per source, at most kMaxSources, each from channel 0 of its snapshot; a source
// without a label gets its 1-based number, so labels {"A"} for three sources give "A", "2", "3".
// Levels show only for snapshots that counted samples.
void CHealthTable::SetChannels(const std::vector<HealthSnapshot>& channels,
                               const std::vector<std::string>& labels) {
    const int count = static_cast<int>(std::min<size_t>(channels.size(), kMaxSources));
    if (labels != labels_) {
        labels_ = labels;
        MeasureColumns();
    }
    char number[8];
    for (int c = 0; c < count; ++c) {
        std::snprintf(number, sizeof number, "%d", c + 1);
        const size_t at = static_cast<size_t>(c);
        PutRows(c * kHealthRates, at < labels.size() ? labels[at].c_str() : number, channels[at], 0,
                channels[at].level[0].samples != 0);
    }
    SetRows(count * kHealthRates);
}

void CHealthTable::PutRows(int first, const char* source, const HealthSnapshot& s, int ch,
                           bool level) {
    const res::Language lang = res::CurrentLanguage();
    char buf[32];
    for (int r = 0; r < kHealthRates; ++r) {
        const int row = first + r;
        const RateHealth& h = s.rate[ch][r];
        // The source name goes on the first row of a group only; the state and counts stay blank
        // while the snapshot is not enabled.
        Put(row, 0, r == 0 ? source : "");
        std::snprintf(buf, sizeof buf, "%d", kHealthRateBits[r]);
        Put(row, 1, buf);
        Put(row, 2, s.enabled ? res::DecoderStateText(h.state, lang) : "");
        Put(row, 3,
            h.polarity < 0    ? ""
            : h.polarity == 0 ? res::Text(res::kStrPolarityAsSent)
                              : res::Text(res::kStrPolarityInverted));
        auto figure = [&](int column, bool has, float value, const char* format) {
            if (has)
                std::snprintf(buf, sizeof buf, format, static_cast<double>(value));
            Put(row, column, has ? buf : "");
        };
        figure(4, h.hasCallSnr, h.callSnrDb, "%.1f");
        figure(5, h.hasRecentSnr, h.recentSnrDb, "%.1f");
        // Whole ppm; no sign on zero.
        const long ppm = std::lround(h.clockPpm);
        // Example: 3.6 rounds to "+4", and -0.3 rounds to 0 and shows "0", where "%+ld" would give
        // "+0".
        std::snprintf(buf, sizeof buf, ppm == 0 ? "0" : "%+ld", ppm);
        Put(row, 6, h.hasClock ? buf : "");
        auto count = [&](int column, uint64_t value, bool alarm) {
            std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(value));
            Put(row, column, s.enabled ? buf : "", alarm);
        };
        count(7, h.preambles, false);
        count(8, h.calls, false);
        count(9, h.corrected, false);
        // Rejected calls, like clipped samples below, turn the cell red when nonzero.
        count(10, h.rejected, h.rejected != 0);
        if (r == 0 && level && s.enabled) {
            const LevelHealth& l = s.level[ch];
            // Whole dBFS, RMS then peak: -20.4 and -3.6 show as "-20 / -4".
            std::snprintf(buf, sizeof buf, "%.0f / %.0f", static_cast<double>(l.rmsDbfs),
                          static_cast<double>(l.peakDbfs));
            Put(row, 11, buf);
            std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(l.clipped));
            Put(row, 12, buf, l.clipped != 0);
        } else {
            Put(row, 11, "");
            Put(row, 12, "");
        }
    }
}

// Ends each batch of Puts: a new row count updates the geometry and forces a repaint. Rows past
// rows_ keep their old cells but are not painted.
void CHealthTable::SetRows(int rows) {
    if (rows != rows_) {
        rows_ = rows;
        updateGeometry();
        changed_ = true;
    }
    // An unchanged table is not painted again.
    if (changed_)
        update();
    changed_ = false;
}

void CHealthTable::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.base());
    int y = 0;
    // Header.
    p.fillRect(QRect(0, 0, width(), rowHeight_), pal.button());
    p.setPen(headerPen_);
    int x = 0;
    for (int c = 0; c < kColumns; ++c) {
        DrawCell(p, x, y, c, headerTexts_[c]);
        x += widths_[c];
    }
    y += rowHeight_;
    for (int row = 0; row < rows_; ++row) {
        // A line separates the row groups of two sources, and other odd rows are shaded, so the
        // first row of a group is never shaded.
        if (row % kHealthRates == 0 && row != 0) {
            p.setPen(midPen_);
            p.drawLine(0, y, width(), y);
        } else if (row % 2 == 1) {
            p.fillRect(QRect(0, y, width(), rowHeight_), pal.alternateBase());
        }
        x = 0;
        for (int c = 0; c < kColumns; ++c) {
            const CellText& cell = cells_[row][c];
            p.setPen(cell.alarm ? alarmPen_ : textPen_);
            if (cell.figure)
                DrawFigure(p, x, y, c, cell.key);
            else
                DrawCell(p, x, y, c, cell.shown);
            x += widths_[c];
        }
        y += rowHeight_;
    }
}

}  // namespace varlo
