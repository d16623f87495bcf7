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
    trace_.resize(kSamples);
    Retranslate();
}

void CScopeView::Retranslate() {
    title_.setText(source_.isEmpty() ? res::Tr(res::kStrScopeTitle)
                                     : res::Tr(res::kStrScopeSdrTitle).arg(source_));
    title_.setTextFormat(Qt::PlainText);
}

void CScopeView::SetSource(const QString& label) {
    if (label == source_)
        return;
    source_ = label;
    Retranslate();
    update();
}

void CScopeView::SetSamples(const int16_t* samples, size_t count) {
    const size_t n = count < kSamples ? count : kSamples;
    const int16_t* from = samples + (count - n);
    for (size_t i = 0; i < n; ++i)
        trace_[static_cast<qsizetype>(i)] = QPointF(static_cast<double>(i), from[i]);
    shown_ = static_cast<int>(n);
}

void CScopeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const PlotPens& pens = PlotPens::Get();
    const QRect plot = DrawPlotFrame(p, rect(), title_);
    const double mid = plot.top() + plot.height() / 2.0;
    const double scale = plot.height() / 2.0 / 32768.0;
    p.setPen(pens.gridDot);
    p.drawLine(QPointF(plot.left(), mid), QPointF(plot.right(), mid));
    // The level at which the health meter counts a sound sample as clipped (an SDR
    // channel's demodulated signal has none).
    if (source_.isEmpty()) {
        p.setPen(pens.clipDash);
        const double clip = HealthMeter::kClipLevel * scale;
        p.drawLine(QPointF(plot.left(), mid - clip), QPointF(plot.right(), mid - clip));
        p.drawLine(QPointF(plot.left(), mid + clip), QPointF(plot.right(), mid + clip));
    }
    if (shown_ < 2)
        return;
    QTransform t;
    t.translate(plot.left(), mid);
    t.scale(static_cast<double>(plot.width()) / (kSamples - 1), -scale);
    p.setClipRect(plot);  // also the raster engine's fast path for thin polylines
    p.setTransform(t);
    p.setPen(pens.text);
    p.drawPolyline(trace_.constData(), shown_);
    p.resetTransform();
    p.setClipping(false);
}

}  // namespace varlo
