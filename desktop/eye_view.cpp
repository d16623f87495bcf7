// Folding and drawing the eye diagrams.
#include "eye_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "plot_style.h"
#include "qt_texts.h"

namespace varlo {

size_t FoldEye(const int16_t* samples, int64_t first, size_t count, const double* bitTimes,
               size_t bits, double samplesPerBit, QPointF* points, size_t maxPoints, int* lengths,
               size_t maxTraces) {
    const int64_t end = first + static_cast<int64_t>(count);
    size_t used = 0;
    size_t traces = 0;
    for (size_t b = 0; b < bits && traces < maxTraces; ++b) {
        const double t = bitTimes[b];
        const int64_t from = static_cast<int64_t>(std::ceil(t - samplesPerBit));
        const int64_t to = static_cast<int64_t>(std::floor(t + samplesPerBit));
        if (from < first || to >= end || to <= from)
            continue;
        const size_t n = static_cast<size_t>(to - from + 1);
        if (used + n > maxPoints)
            break;
        for (int64_t k = from; k <= to; ++k) {
            points[used++] = QPointF((static_cast<double>(k) - t) / samplesPerBit,
                                     samples[static_cast<size_t>(k - first)]);
        }
        lengths[traces++] = static_cast<int>(n);
    }
    return traces;
}

CEyeView::CEyeView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("eyeView"));
    setAttribute(Qt::WA_OpaquePaintEvent);  // the backdrop covers every pixel
    for (Eye& e : eyes_) {
        e.points.resize(kMaxPoints);
        e.lengths.resize(kMaxTraces);
    }
    Retranslate();
}

void CEyeView::Retranslate() {
    for (int r = 0; r < kHealthRates; ++r) {
        eyes_[r].title.setText(res::Tr(res::kStrEyeTitle).arg(kHealthRateBits[r]));
        eyes_[r].title.setTextFormat(Qt::PlainText);
    }
    noBits_.setText(res::Tr(res::kStrNoBits));
    noBits_.setTextFormat(Qt::PlainText);
    backdrop_.Invalidate();
}

void CEyeView::SetEye(int slot, bool running, const int16_t* samples, int64_t first, size_t count,
                      const double* bitTimes, size_t bits) {
    Eye& e = eyes_[slot];
    if (e.running != running)
        backdrop_.Invalidate();  // the eyes shown side by side change
    e.running = running;
    e.traces = 0;
    e.pointCount = 0;
    if (!running)
        return;
    const double perBit = static_cast<double>(HealthMeter::kSampleRate) / kHealthRateBits[slot];
    // The newest bits whose traces fit; older ones would only repeat the picture.
    const size_t skip = bits > kMaxTraces ? bits - kMaxTraces : 0;
    e.traces = FoldEye(samples, first, count, bitTimes + skip, bits - skip, perBit, e.points.data(),
                       e.points.size(), e.lengths.data(), e.lengths.size());
    // Scaled to the traces' own range, so a weak signal's eye is as readable as a strong one.
    float lo = 32767, hi = -32768;
    size_t n = 0;
    for (size_t t = 0; t < e.traces; ++t)
        n += static_cast<size_t>(e.lengths[t]);
    for (size_t i = 0; i < n; ++i) {
        const float y = static_cast<float>(e.points[i].y());
        lo = std::min(lo, y);
        hi = std::max(hi, y);
    }
    if (n == 0) {
        e.traces = 0;
        return;
    }
    e.pointCount = n;
    e.centre = (lo + hi) / 2;
    e.half = std::max((hi - lo) / 2 * 1.1f, 64.0f);
}

void CEyeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    backdrop_.Paint(p, *this, [this](QPainter& b) {
        int shown = 0;
        for (const Eye& e : eyes_)
            shown += e.running ? 1 : 0;
        if (shown == 0) {
            DrawPlotFrame(b, rect(), none_);
            return;
        }
        const PlotPens& pens = PlotPens::Get();
        const int gap = 4;
        const int w = (width() - gap * (shown - 1)) / shown;
        int x = 0;
        for (Eye& e : eyes_) {
            if (!e.running)
                continue;
            const QRect cell(x, 0, w, height());
            x += w + gap;
            const QRect plot = DrawPlotFrame(b, cell, e.title);
            e.plot = plot;
            // The bit middle and the bit edges.
            b.setPen(pens.gridDot);
            const int mid = plot.center().x();
            b.drawLine(mid, plot.top(), mid, plot.bottom());
            b.drawLine(plot.left() + plot.width() / 4, plot.top(), plot.left() + plot.width() / 4,
                       plot.bottom());
            b.drawLine(plot.left() + plot.width() * 3 / 4, plot.top(),
                       plot.left() + plot.width() * 3 / 4, plot.bottom());
            b.drawLine(plot.left(), plot.center().y(), plot.right(), plot.center().y());
        }
    });
    const PlotPens& pens = PlotPens::Get();
    // A clip keeps the raster engine on its fast path for the translucent traces; without
    // one it strokes them as paths, with thousands of allocations a frame.
    p.setClipRect(rect());
    for (int r = 0; r < kHealthRates; ++r) {
        const Eye& e = eyes_[r];
        if (!e.running)
            continue;
        const QRect& plot = e.plot;
        if (e.traces == 0) {
            p.setPen(pens.text);
            const QSizeF size = noBits_.size();
            p.drawStaticText(QPointF(plot.center().x() - size.width() / 2,
                                     plot.center().y() - size.height() / 2),
                             noBits_);
            continue;
        }
        // x -1..1 over the plot's width, y centre +- half over its height (up is positive).
        // The traces' own range sets the scale, so they stay inside the plot.
        QTransform fold;
        fold.translate(plot.left() + plot.width() / 2.0, plot.top() + plot.height() / 2.0);
        fold.scale(plot.width() / 2.0, -plot.height() / 2.0 / e.half);
        fold.translate(0, -e.centre);
        p.setTransform(fold);
        p.setPen(pens.rateTrace[r]);
        const QPointF* at = e.points.data();
        for (size_t t = 0; t < e.traces; ++t) {
            p.drawPolyline(at, e.lengths[t]);
            at += e.lengths[t];
        }
        p.resetTransform();
    }
}

}  // namespace varlo
