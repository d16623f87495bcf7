// Filling and painting the history strips.
#include "history_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "plot_style.h"
#include "qt_texts.h"

namespace varlo {
namespace {

// The level strip's range in dBFS; Refresh clamps RMS and peak into it, so a point never leaves
// the strip.
constexpr double kLevelLow = -60, kLevelHigh = 0;
// The Eb/N0 strip's range in dB, clamped the same way.
constexpr double kSnrLow = 0, kSnrHigh = 40;

// Signed minutes from `now` back to `second`, the x of every plot: a second 900 s before `now`
// gives -15.0 and `now` itself gives 0.
double Minutes(int64_t second, int64_t now) {
    return static_cast<double>(second - now) / 60.0;
}

}  // namespace

// Keeps only a pointer to `history`, which must outlive the view; Retranslate then builds the
// texts and the axis pen.
CHistoryView::CHistoryView(const SignalHistory& history, QWidget* parent)
    : QWidget(parent), history_(&history) {
    setObjectName(QStringLiteral("historyView"));
    setAttribute(Qt::WA_OpaquePaintEvent);  // the backdrop covers every pixel
    Retranslate();
}

void CHistoryView::Retranslate() {
    // The pen takes the palette's colour as it stands at this call.
    axisPen_ = QPen(palette().windowText().color());
    levelTitle_.setText(res::Tr(res::kStrHistoryLevel));
    snrTitle_.setText(res::Tr(res::kStrHistorySnr));
    callsTitle_.setText(res::Tr(res::kStrHistoryCalls));
    // Tick labels for -60, -45, -30, -15 and 0 minutes; the first is then replaced by the
    // translated "minutes ago" text with -60.
    for (int i = 0; i < 5; ++i)
        tickTexts_[i].setText(QString::number(-60 + 15 * i));
    tickTexts_[0].setText(res::Tr(res::kStrMinutesAgo).arg(-60));
    levelMarkText_[0].setText(QStringLiteral("-20 dBFS"));
    levelMarkText_[1].setText(QStringLiteral("-40 dBFS"));
    snrMarkText_[0].setText(QStringLiteral("10 dB"));
    snrMarkText_[1].setText(QStringLiteral("30 dB"));
    // New texts may have new sizes, so the cached backdrop has to be drawn again.
    backdrop_.Invalidate();
}

void CHistoryView::Refresh() {
    const int64_t now = history_->LastSecond();
    // Any channel count other than 2 is drawn as one channel.
    channels_ = history_->Latest().channels == 2 ? 2 : 1;
    const int64_t bin = SignalHistory::kLevelBinSeconds;
    for (int c = 0; c < kHealthChannels; ++c) {
        int n = 0;
        // Walks from the oldest bin to the newest, so points are stored in time order; seconds
        // with no bin are skipped, and `n` counts only the bins found.
        for (int i = SignalHistory::kLevelBins - 1; i >= 0; --i) {
            const int64_t second = now - i * bin;
            const SignalHistory::LevelBin* b = history_->Level(c, second);
            if (b == nullptr)
                continue;
            // A bin is drawn at its middle.
            const double x = Minutes(b->bin * bin + bin / 2, now);
            rms_[c][n] = QPointF(x, std::clamp<double>(b->RmsDbfs(), kLevelLow, kLevelHigh));
            peak_[c][n] = QPointF(x, std::clamp<double>(b->peakDbfs, kLevelLow, kLevelHigh));
            clipped_[c][n] = b->clipped != 0;
            ++n;
        }
        levelCount_[c] = n;
    }
    snrCount_ = 0;
    for (const SignalHistory::SnrPoint& p : history_->SnrPoints()) {
        // Only points of the last hour are kept: none before second 0, none later than `now`, none
        // an hour old or older.
        if (p.second < 0 || p.second > now || now - p.second >= SignalHistory::kHourSeconds)
            continue;
        snr_[snrCount_] =
            QPointF(Minutes(p.second, now), std::clamp<double>(p.snrDb, kSnrLow, kSnrHigh));
        snrSlot_[snrCount_] = p.slot;
        ++snrCount_;
    }
    barCount_ = 0;
    int64_t most = 0;
    const int64_t minute = SignalHistory::kCallBinSeconds;
    // One step per minute of the call history, oldest first; a minute with no calls gets no bar.
    for (int i = SignalHistory::kCallBins - 1; i >= 0; --i) {
        const int64_t calls = history_->CallsInMinute(now - i * minute);
        if (calls <= 0)
            continue;
        // Rounds down to the start of its minute, e.g. 125 becomes 120. The bar is one minute wide
        // (x width 1.0) and as tall as its count.
        const int64_t start = (now - i * minute) / minute * minute;
        bars_[barCount_++] = QRectF(Minutes(start, now), 0, 1.0, static_cast<double>(calls));
        most = std::max(most, calls);
    }
    // The calls axis goes up to a round number.
    int64_t top = 5;
    // Starts at 5, then goes to 10 and doubles: a busiest minute of 7 gives 10, and one of 23
    // gives 10, 20, then 40.
    while (top < most)
        top = top < 10 ? 10 : top * 2;
    // Only a changed top rebuilds the label and the backdrop; an unchanged one costs nothing.
    if (top != callsMax_) {
        callsMax_ = top;
        callsMaxText_.setText(QString::number(top));
        backdrop_.Invalidate();
    }
    update();
}

namespace {

// Maps minutes (-60..0) and a value range into a plot rectangle.
QPointF Map(const QRect& r, double lo, double hi, double x, double y) {
    // x = -60 maps to the left edge and 0 to the right; y = lo maps to the bottom and hi to the
    // top. In the level strip, -20 dBFS lies two thirds of the way up.
    return QPointF(r.left() + (x + 60.0) / 60.0 * r.width(),
                   r.bottom() - (y - lo) / (hi - lo) * r.height());
}

}  // namespace

void CHistoryView::DrawBackdrop(QPainter& p) {
    const PlotPens& pens = PlotPens::Get();
    const int line = p.fontMetrics().height();
    const int axis = line + 2;
    // The three strips share what is left after the axis row and the two 2-pixel gaps between
    // strips.
    const int strip = (height() - axis - 4) / 3;
    auto grid = [&](const QRect& r, double lo, double hi, const double* marks,
                    const QStaticText* labels, int count) {
        p.setPen(pens.gridDot);
        // Vertical lines at the quarters, that is at -45, -30 and -15 minutes.
        for (int i = 1; i < 4; ++i) {
            const double x = r.left() + r.width() * i / 4.0;
            p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        }
        for (int i = 0; i < count; ++i) {
            const QPointF a = Map(r, lo, hi, -60, marks[i]);
            p.setPen(pens.gridDot);
            p.drawLine(a, QPointF(r.right(), a.y()));
            p.setPen(pens.frame);
            // At the right end, clear of the strip's title; only where it has room.
            const QSizeF size = labels[i].size();
            // A mark's label is drawn only if it fits between its line and the strip's top.
            if (a.y() - size.height() >= r.top())
                p.drawStaticText(QPointF(r.right() - 2 - size.width(), a.y() - size.height()),
                                 labels[i]);
        }
    };
    QRect area(0, 0, width(), strip);
    strips_[0] = DrawPlotFrame(p, area, levelTitle_);
    const double levelMarks[] = {-20, -40};
    grid(strips_[0], kLevelLow, kLevelHigh, levelMarks, levelMarkText_, 2);
    area.translate(0, strip + 2);
    strips_[1] = DrawPlotFrame(p, area, snrTitle_);
    const double snrMarks[] = {10, 30};
    grid(strips_[1], kSnrLow, kSnrHigh, snrMarks, snrMarkText_, 2);
    area.translate(0, strip + 2);
    // The calls strip has no horizontal marks; its top value is written just above the strip's
    // right end instead.
    const QRect& r = strips_[2] = DrawPlotFrame(p, area, callsTitle_);
    grid(r, 0, static_cast<double>(callsMax_), nullptr, nullptr, 0);
    p.setPen(pens.text);
    p.drawStaticText(QPointF(r.right() - 2 - callsMaxText_.size().width(), r.top() - line - 2),
                     callsMaxText_);
    // The time axis below.
    p.setPen(axisPen_);
    // The time axis sits below the last strip's area.
    const int axisTop = area.bottom() + 2;
    for (int i = 0; i < 5; ++i) {
        const double x = r.left() + r.width() * i / 4.0;
        const double w = tickTexts_[i].size().width();
        // The first label starts at the axis's start, the last ends at its end.
        const double left = i == 0 ? x : i == 4 ? x - w : x - w / 2;
        p.drawStaticText(QPointF(left, axisTop), tickTexts_[i]);
    }
}

void CHistoryView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // strips_ holds the rectangles that DrawBackdrop left there, so they are read only after this
    // call.
    backdrop_.Paint(p, *this, [this](QPainter& b) { DrawBackdrop(b); });
    const PlotPens& pens = PlotPens::Get();

    // Level.
    const QRect& level = strips_[0];
    for (int c = 0; c < channels_; ++c) {
        const int n = levelCount_[c];
        for (int i = 0; i < n; ++i) {
            const QPointF a = Map(level, kLevelLow, kLevelHigh, rms_[c][i].x(), rms_[c][i].y());
            const QPointF b = Map(level, kLevelLow, kLevelHigh, peak_[c][i].x(), peak_[c][i].y());
            // The peak as a faint stroke above the RMS dot, red where samples clipped.
            p.setPen(clipped_[c][i] ? pens.clipStroke : pens.peakStroke);
            p.drawLine(a, b);
            p.setPen(pens.levelDot[c]);
            p.drawPoint(a);
        }
    }

    // Eb/N0 per reception.
    for (int i = 0; i < snrCount_; ++i) {
        // The reception's slot selects its rate colour.
        p.setPen(pens.rateDot[snrSlot_[i]]);
        p.drawPoint(Map(strips_[1], kSnrLow, kSnrHigh, snr_[i].x(), snr_[i].y()));
    }

    // Calls per minute.
    const QRect& r = strips_[2];
    // Bars are filled without an outline, all with the same brush.
    p.setPen(Qt::NoPen);
    p.setBrush(pens.rateBrush[1]);
    for (int i = 0; i < barCount_; ++i) {
        const QRectF& b = bars_[i];
        const QPointF top = Map(r, 0, static_cast<double>(callsMax_), b.x(), b.height());
        const QPointF end = Map(r, 0, static_cast<double>(callsMax_), b.x() + b.width(), 0);
        // Each bar is inset by 1 pixel on each side but stays at least 1 pixel wide, and runs from
        // its count down to the zero line.
        p.drawRect(
            QRectF(top.x() + 1, top.y(), std::max(1.0, end.x() - top.x() - 2), end.y() - top.y()));
    }
    // The brush is reset so that later drawing with this painter is not filled.
    p.setBrush(Qt::NoBrush);
}

}  // namespace varlo
