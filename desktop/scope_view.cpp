// Drawing the scope.
#include "scope_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTransform>

#include "health_meter.h"
#include "plot_style.h"
#include "qt_texts.h"

namespace varlo {

CScopeView::CScopeView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("scopeView"));
    setAttribute(Qt::WA_OpaquePaintEvent);  // the backdrop covers every pixel
    // The polygon keeps kSamples points for good. SetSamples only overwrites them, and shown_
    // tells how many of them hold data.
    trace_.resize(kSamples);
    Retranslate();
}

void CScopeView::Retranslate() {
    // A new title needs a new backdrop, because the title is drawn into the cached pixmap.
    title_.setText(source_.isEmpty() ? res::Tr(res::kStrScopeTitle)
                                     : res::Tr(res::kStrScopeSdrTitle).arg(source_));
    title_.setTextFormat(Qt::PlainText);
    backdrop_.Invalidate();
}

void CScopeView::SetSource(const QString& label) {
    // The same label again changes nothing and schedules no repaint.
    if (label == source_)
        return;
    source_ = label;
    Retranslate();
    update();
}

void CScopeView::SetSamples(const int16_t* samples, size_t count) {
    // For example, count 1000 gives n 551 and starts at samples + 449. Count 0 gives n 0, so
    // nothing is drawn.
    const size_t n = count < kSamples ? count : kSamples;
    const int16_t* from = samples + (count - n);
    for (size_t i = 0; i < n; ++i)
        trace_[static_cast<qsizetype>(i)] = QPointF(static_cast<double>(i), from[i]);
    shown_ = static_cast<int>(n);
}

void CScopeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // This lambda runs only when the backdrop is out of date. plot_ is set inside it, so plot_
    // holds the area of the latest redraw.
    backdrop_.Paint(p, *this, [this](QPainter& b) {
        const PlotPens& pens = PlotPens::Get();
        plot_ = DrawPlotFrame(b, rect(), title_);
        const double mid = plot_.top() + plot_.height() / 2.0;
        b.setPen(pens.gridDot);
        b.drawLine(QPointF(plot_.left(), mid), QPointF(plot_.right(), mid));
        // The level at which the health meter counts a sound sample as clipped (an SDR
        // channel's demodulated signal has none).
        if (source_.isEmpty()) {
            b.setPen(pens.clipDash);
            // The clip level, in sample units, is scaled to pixels: full scale 32768 is half the
            // plot height.
            const double clip = HealthMeter::kClipLevel * plot_.height() / 2.0 / 32768.0;
            b.drawLine(QPointF(plot_.left(), mid - clip), QPointF(plot_.right(), mid - clip));
            b.drawLine(QPointF(plot_.left(), mid + clip), QPointF(plot_.right(), mid + clip));
        }
    });
    if (shown_ < 2)
        return;
    // The trace stays inside the plot by its scale, so no clipping is needed.
    QTransform t;
    t.translate(plot_.left(), plot_.top() + plot_.height() / 2.0);
    // x 0..550 spans the plot's width. The negative y scale puts positive samples above the
    // middle; with a plot 100 pixels high, the sample 16384 lies 25 pixels above it.
    t.scale(static_cast<double>(plot_.width()) / (kSamples - 1), -plot_.height() / 2.0 / 32768.0);
    p.setTransform(t);
    // The text pen has width 0 (cosmetic), so it stays one pixel wide under the scaled transform.
    p.setPen(PlotPens::Get().text);
    p.drawPolyline(trace_.constData(), shown_);
}

}  // namespace varlo
