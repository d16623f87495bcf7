// Colours and frames shared by the signal view's plots: a dark plot area, grey grid lines,
// one colour per bit rate. Main thread.
#pragma once

#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QRect>
#include <QStaticText>
#include <QString>
#include <QWidget>

namespace varlo {

inline QColor PlotBackground() {
    return QColor(16, 20, 24);
}
inline QColor PlotGrid() {
    return QColor(70, 78, 86);
}
inline QColor PlotText() {
    return QColor(200, 206, 212);
}
inline QColor ClipColour() {
    return QColor(230, 60, 50);
}
// 512, 1200, 2400 bit/s.
inline QColor RateColour(int slot) {
    static const QColor kColours[3] = {QColor(90, 170, 255), QColor(90, 220, 120),
                                       QColor(255, 170, 60)};
    return kColours[slot < 0 || slot > 2 ? 0 : slot];
}

// The pens and brushes of the plots, made once: a QPen or QBrush made while painting would
// cost a heap allocation each time.
struct PlotPens {
    QBrush background{PlotBackground()};
    QPen frame{PlotGrid(), 0};
    QPen gridDot{PlotGrid(), 0, Qt::DotLine};
    QPen text{PlotText(), 0};
    QPen clipDash{ClipColour(), 0, Qt::DashLine};
    QPen rateTrace[3];  // eye traces: translucent, one pixel whatever the scale
    QPen rateDot[3];    // history dots
    QBrush rateBrush[3];
    QPen levelDot[2];  // per channel
    QPen peakStroke{PlotGrid(), 2};
    QPen clipStroke{ClipColour(), 2};

    PlotPens() {
        for (int r = 0; r < 3; ++r) {
            QColor c = RateColour(r);
            rateBrush[r] = QBrush(c);
            rateDot[r] = QPen(c, 5, Qt::SolidLine, Qt::RoundCap);
            c.setAlpha(70);
            rateTrace[r] = QPen(c, 0);
        }
        levelDot[0] = QPen(PlotText(), 3);
        levelDot[1] = QPen(QColor(170, 140, 220), 3);
    }
    static const PlotPens& Get() {
        static const PlotPens kPens;
        return kPens;
    }
};

// Fills `area` with the plot background, frames it and writes `title` in its top left
// corner; returns the area left for the plot below the title.
// The title is a static text: its layout is kept between paints.
inline QRect DrawPlotFrame(QPainter& p, const QRect& area, const QStaticText& title) {
    const PlotPens& pens = PlotPens::Get();
    p.fillRect(area, pens.background);
    p.setPen(pens.frame);
    p.drawRect(area.adjusted(0, 0, -1, -1));
    const int line = p.fontMetrics().height();
    p.setPen(pens.text);
    p.drawStaticText(area.left() + 4, area.top() + 1, title);
    return area.adjusted(2, line + 2, -2, -2);
}

// What a plot widget draws that stays the same from frame to frame (background, frames,
// titles, dotted grid, labels), kept in a pixmap the size of the widget and drawn anew only
// when the size changes or after Invalidate. A frame copies it and draws only what moves:
// dotted lines, clipping and text laid out while painting each cost heap allocations.
class PlotBackdrop {
  public:
    // Copies the backdrop to `p` (which paints `w`), first calling `draw` with a painter on a
    // fresh one when it is out of date. `draw` may note where the plots lie.
    template <class Draw>
    void Paint(QPainter& p, const QWidget& w, Draw&& draw) {
        const qreal ratio = w.devicePixelRatioF();
        const QSize size = w.size() * ratio;
        if (!valid_ || pixmap_.size() != size) {
            pixmap_ = QPixmap(size);
            pixmap_.setDevicePixelRatio(ratio);
            pixmap_.fill(w.palette().window().color());
            QPainter b(&pixmap_);
            b.setFont(w.font());
            draw(b);
            valid_ = true;
        }
        p.drawPixmap(0, 0, pixmap_);
    }
    void Invalidate() { valid_ = false; }

  private:
    QPixmap pixmap_;
    bool valid_ = false;
};

}  // namespace varlo
