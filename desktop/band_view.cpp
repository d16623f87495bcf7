// Drawing the spectrum and waterfall, the click's frequency choice and the automatic colour
// scale: the floor follows a low percentile of the recent lines, so a dongle's and a
// recording's levels both fill the same colours.
#include "band_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "plot_style.h"

namespace varlo {
namespace {

constexpr double kSnapReach = 8000;  // Hz either side of a click
constexpr double kSnapStep = 2500;   // Hz
constexpr float kStandOutDb = 10;    // a signal's peak over the median bin
constexpr float kPowerDb = 6;        // bins counted in a signal's centre of power
constexpr float kTwinDb = 10;        // an FSK signal's second tone at most this much weaker
// Tone spacings (twice the deviation) of pager FSK, and how far a tone's power spreads.
constexpr double kMinToneSpacing = 5000, kMaxToneSpacing = 11000, kSkirt = 3000;
constexpr double kFloorPercentile = 0.1;
constexpr float kFloorSmoothing = 0.2f;  // per line
constexpr float kColourBelowFloor = 5;   // dB of the colour scale below the floor
constexpr double kTraceBelowFloor = 10, kTraceSpanDb = 70;

// Black through blue, cyan and yellow to red and white.
const std::array<QRgb, 256>& Colours() {
    static const std::array<QRgb, 256> kColours = [] {
        struct Stop {
            double at;
            int r, g, b;
        };
        static constexpr Stop kStops[] = {{0.0, 0, 0, 16},     {0.3, 10, 30, 130},
                                          {0.45, 0, 150, 200}, {0.7, 240, 230, 40},
                                          {0.88, 255, 80, 20}, {1.0, 255, 255, 255}};
        std::array<QRgb, 256> c{};
        for (int i = 0; i < 256; ++i) {
            const double t = i / 255.0;
            int s = 0;
            while (s < 4 && t > kStops[s + 1].at)
                ++s;
            const Stop& a = kStops[s];
            const Stop& b = kStops[s + 1];
            const double u = (t - a.at) / (b.at - a.at);
            c[static_cast<size_t>(i)] = qRgb(static_cast<int>(a.r + u * (b.r - a.r)),
                                             static_cast<int>(a.g + u * (b.g - a.g)),
                                             static_cast<int>(a.b + u * (b.b - a.b)));
        }
        return c;
    }();
    return kColours;
}

QColor MarkColour(bool on) {
    return on ? QColor(255, 170, 60) : QColor(120, 126, 132);
}

// Pens and brushes made once; one made while painting would cost an allocation.
struct SpectrumPens {
    QPen trace{QColor(120, 220, 255), 0};
    QPen mark[2];      // off, on
    QPen markFall[2];  // across the waterfall: faint, so the signal stays visible
    QPen markText[2];
    QBrush labelBack{QColor(16, 20, 24, 210)};
    SpectrumPens() {
        for (int on = 0; on < 2; ++on) {
            const QColor c = MarkColour(on != 0);
            mark[on] = QPen(c, 1, on ? Qt::SolidLine : Qt::DashLine);
            QColor faint = c;
            faint.setAlpha(on ? 110 : 70);
            markFall[on] = QPen(faint, 1, on ? Qt::SolidLine : Qt::DashLine);
            markText[on] = QPen(c);
        }
    }
    static const SpectrumPens& Get() {
        static const SpectrumPens kPens;
        return kPens;
    }
};

}  // namespace

double SnapClickFrequency(const float* db, size_t bins, double center, double rate,
                          double clickHz) {
    double hz = clickHz;
    if (db != nullptr && bins >= 3 && rate > 0) {
        const double binHz = rate / static_cast<double>(bins);
        const double low = center - rate / 2;  // bin 0
        const long count = static_cast<long>(bins);
        // Most bins of a band hold only noise.
        std::vector<float> sorted(db, db + bins);
        std::nth_element(sorted.begin(), sorted.begin() + count / 2, sorted.end());
        const float median = sorted[bins / 2];
        const auto binAt = [&](double f) {
            return std::clamp<long>(std::lround((f - low) / binHz), 0, count - 1);
        };
        const auto hzOf = [&](long i) { return low + static_cast<double>(i) * binHz; };
        long peak = -1;
        for (long i = binAt(clickHz - kSnapReach); i <= binAt(clickHz + kSnapReach); ++i) {
            if (std::fabs(hzOf(i) - clickHz) <= kSnapReach && (peak < 0 || db[i] > db[peak]))
                peak = i;
        }
        if (peak >= 0 && db[peak] - median >= kStandOutDb) {
            // A pager sends two tones of equal standing: the peak's twin lies a tone spacing
            // away, looked for first on the side of the click.
            long twin = -1;
            const double side = clickHz >= hzOf(peak) ? 1 : -1;
            for (const double dir : {side, -side}) {
                const long a = binAt(hzOf(peak) + dir * kMinToneSpacing);
                const long b = binAt(hzOf(peak) + dir * kMaxToneSpacing);
                for (long i = std::min(a, b); i <= std::max(a, b); ++i) {
                    if (i != peak && db[i] - median >= kStandOutDb && db[i] >= db[peak] - kTwinDb &&
                        (twin < 0 || db[i] > db[twin]))
                        twin = i;
                }
                if (twin >= 0)
                    break;
            }
            const long lo = twin >= 0 ? std::min(peak, twin) : peak;
            const long hi = twin >= 0 ? std::max(peak, twin) : peak;
            // The centre of the power over the noise across the tone(s) and their skirts.
            const double noise = std::pow(10.0, median / 10.0);
            double sum = 0, moment = 0;
            for (long i = binAt(hzOf(lo) - kSkirt); i <= binAt(hzOf(hi) + kSkirt); ++i) {
                if (db[i] - median < kPowerDb)
                    continue;
                const double excess = std::pow(10.0, db[i] / 10.0) - noise;
                sum += excess;
                moment += excess * hzOf(i);
            }
            if (sum > 0)
                hz = moment / sum;
        }
    }
    return std::round(hz / kSnapStep) * kSnapStep;
}

QString FormatOffsetKhz(double hz) {
    double khz = std::round(hz / 100.0) / 10.0;
    if (khz == 0)
        khz = 0;  // no "-0.0"
    return QStringLiteral("%1%2 kHz")
        .arg(khz < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(std::fabs(khz), 0, 'f', 1);
}

BandView::BandView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("spectrumView"));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    unitText_.setText(QStringLiteral("MHz"));
    unitText_.setTextFormat(Qt::PlainText);
    hoverText_.setTextFormat(Qt::PlainText);
    levelValues_.fill(1);  // no multiple of ten: every text is set on the first paint
    for (QStaticText& t : levelTexts_)
        t.setTextFormat(Qt::PlainText);
    MakeTicks();
}

BandView::Layout BandView::MakeLayout() const {
    const int line = fontMetrics().height();
    const int w = std::max(1, width() - 2);
    const int top = std::max(line * 4, height() / 3);
    Layout l;
    l.spectrum = QRect(1, 1, w, std::max(1, top - line - 6));
    l.scale = QRect(1, l.spectrum.bottom() + 1, w, line + 5);
    l.waterfall = QRect(1, l.scale.bottom() + 1, w, std::max(1, height() - l.scale.bottom() - 2));
    return l;
}

QRect BandView::SpectrumArea() const {
    return MakeLayout().spectrum;
}

QRect BandView::WaterfallArea() const {
    return MakeLayout().waterfall;
}

double BandView::HzAtX(double x) const {
    const QRect r = MakeLayout().spectrum;
    return center_ - rate_ / 2 + (x - r.left()) / r.width() * rate_;
}

double BandView::XOfHz(double hz) const {
    const QRect r = MakeLayout().spectrum;
    return r.left() + (hz - (center_ - rate_ / 2)) / rate_ * r.width();
}

void BandView::SetBand(double centerHz, double rateHz) {
    rateHz = rateHz > 0 ? rateHz : 1;
    if (centerHz == center_ && rateHz == rate_)
        return;  // owners set the band on every refresh
    center_ = centerHz;
    rate_ = rateHz;
    MakeTicks();
    PlaceLabels();
    update();
}

void BandView::SetChannels(const std::vector<ChannelMark>& channels) {
    // Owners pass the channels on every refresh: the texts are laid out again only when
    // something shown changed (the offset to the tenth of a kHz shown).
    const auto shown = [](const ChannelMark& a, const ChannelMark& b) {
        return a.hz == b.hz && a.label == b.label && a.on == b.on && a.carrier == b.carrier &&
               (!a.carrier || std::round(a.offsetHz / 100) == std::round(b.offsetHz / 100));
    };
    if (channels.size() == marks_.size()) {
        std::vector<ChannelMark>::const_iterator c = channels.begin();
        for (; c != channels.end(); ++c) {
            const auto same = std::find_if(marks_.begin(), marks_.end(),
                                           [&](const Mark& m) { return shown(m.mark, *c); });
            if (same == marks_.end())
                break;
        }
        if (c == channels.end())
            return;
    }
    marks_.clear();
    for (const ChannelMark& c : channels) {
        Mark m;
        m.mark = c;
        m.text.setTextFormat(Qt::PlainText);
        m.text.setText(c.carrier ? c.label + QStringLiteral("  ") + FormatOffsetKhz(c.offsetHz)
                                 : c.label);
        marks_.push_back(std::move(m));
    }
    std::sort(marks_.begin(), marks_.end(),
              [](const Mark& a, const Mark& b) { return a.mark.hz < b.mark.hz; });
    PlaceLabels();
    update();
}

void BandView::PlaceLabels() {
    // Left to right, each label centred on its marker in the first row where it clears the
    // previous label.
    const QRect r = MakeLayout().spectrum;
    std::array<double, kLabelRows> ends;
    ends.fill(-1e9);
    for (Mark& m : marks_) {
        const double w = m.text.size().width() + 4;
        const double left = std::clamp(XOfHz(m.mark.hz) - w / 2, static_cast<double>(r.left()),
                                       std::max<double>(r.left(), r.right() - w));
        int row = 0;
        for (int i = 0; i < kLabelRows; ++i) {
            if (ends[static_cast<size_t>(i)] + 4 <= left) {
                row = i;
                break;
            }
            // No free row: the one whose last label ends first.
            if (ends[static_cast<size_t>(i)] < ends[static_cast<size_t>(row)])
                row = i;
        }
        m.row = row;
        ends[static_cast<size_t>(row)] = left + w;
    }
}

void BandView::MakeTicks() {
    // A step of 1, 2 or 5 times a power of ten giving ticks at least ~110 pixels apart.
    const QRect r = MakeLayout().spectrum;
    const double most = std::clamp(r.width() / 110.0, 2.0, static_cast<double>(kMaxTicks - 1));
    double step = std::pow(10.0, std::floor(std::log10(rate_ / most)));
    for (const double f : {1.0, 2.0, 5.0, 10.0}) {
        if (rate_ / (step * f) <= most) {
            step *= f;
            break;
        }
    }
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step / 1e6) - 1e-9)));
    const double low = center_ - rate_ / 2;
    ticks_ = 0;
    for (double hz = std::ceil(low / step) * step; hz <= low + rate_ && ticks_ < kMaxTicks;
         hz += step) {
        tickHz_[static_cast<size_t>(ticks_)] = hz;
        QStaticText& t = tickTexts_[static_cast<size_t>(ticks_)];
        t.setTextFormat(Qt::PlainText);
        t.setText(QString::number(hz / 1e6, 'f', decimals));
        ++ticks_;
    }
}

void BandView::FitBuffers() {
    const Layout l = MakeLayout();
    const int w = l.waterfall.width();
    const int h = l.waterfall.height();
    if (waterfall_.width() == w && waterfall_.height() == h)
        return;
    QImage next(w, h, QImage::Format_RGB32);
    next.fill(Colours()[0]);
    if (!waterfall_.isNull() && rows_ > 0) {
        // The history unrolled (newest at the top) and scaled to the new size.
        QPainter p(&next);
        const int oldH = waterfall_.height();
        const double sy = static_cast<double>(h) / oldH;
        const int upper = oldH - head_;
        p.drawImage(QRectF(0, 0, w, upper * sy), waterfall_,
                    QRectF(0, head_, waterfall_.width(), upper));
        if (head_ > 0)
            p.drawImage(QRectF(0, upper * sy, w, head_ * sy), waterfall_,
                        QRectF(0, 0, waterfall_.width(), head_));
        rows_ = std::min(h, static_cast<int>(std::ceil(rows_ * sy)));
    }
    waterfall_ = std::move(next);
    head_ = 0;
    columns_.assign(static_cast<size_t>(w), -200.0f);
    trace_.resize(w);
    FillColumns();
}

void BandView::FillColumns() {
    const size_t bins = line_.size();
    const size_t w = columns_.size();
    if (bins == 0 || w == 0)
        return;
    for (size_t c = 0; c < w; ++c) {
        // The bins whose centres lie in the column; the nearest when none do.
        size_t a = (c * bins + w - 1) / w;
        size_t b = ((c + 1) * bins + w - 1) / w;
        if (b <= a) {
            a = std::min(bins - 1,
                         static_cast<size_t>((static_cast<double>(c) + 0.5) *
                                             static_cast<double>(bins) / static_cast<double>(w)));
            b = a + 1;
        }
        float v = line_[std::min(a, bins - 1)];
        for (size_t i = a + 1; i < std::min(b, bins); ++i)
            v = std::max(v, line_[i]);
        columns_[c] = v;
    }
    const QRect r = MakeLayout().spectrum;
    const double lo = floor_ - kTraceBelowFloor;
    for (size_t c = 0; c < w; ++c) {
        const double y = std::clamp((columns_[c] - lo) / kTraceSpanDb, 0.0, 1.0);
        trace_[static_cast<qsizetype>(c)] =
            QPointF(r.left() + static_cast<double>(c) + 0.5, r.bottom() + 0.5 - y * r.height());
    }
}

void BandView::AddLine(const float* db, size_t bins) {
    if (bins == 0)
        return;
    if (line_.size() != bins) {
        line_.resize(bins);
        scratch_.resize(bins);
    }
    std::copy(db, db + bins, line_.begin());
    // The colour floor: a low percentile, smoothed over the recent lines.
    std::copy(db, db + bins, scratch_.begin());
    const auto k = static_cast<long>(static_cast<double>(bins) * kFloorPercentile);
    std::nth_element(scratch_.begin(), scratch_.begin() + k, scratch_.end());
    const float p = scratch_[static_cast<size_t>(k)];
    floor_ = haveFloor_ ? floor_ + kFloorSmoothing * (p - floor_) : p;
    haveFloor_ = true;

    FitBuffers();
    FillColumns();
    const int h = waterfall_.height();
    head_ = (head_ + h - 1) % h;
    rows_ = std::min(rows_ + 1, h);
    auto* row = reinterpret_cast<QRgb*>(waterfall_.scanLine(head_));
    const std::array<QRgb, 256>& colours = Colours();
    const float lo = floor_ - kColourBelowFloor;
    for (size_t c = 0; c < columns_.size(); ++c) {
        const float u = (columns_[c] - lo) / static_cast<float>(kSpanDb) * 255.0f;
        row[c] = colours[static_cast<size_t>(std::clamp(u, 0.0f, 255.0f))];
    }
    update();
}

void BandView::resizeEvent(QResizeEvent*) {
    FitBuffers();
    MakeTicks();
    PlaceLabels();
}

void BandView::paintEvent(QPaintEvent*) {
    FitBuffers();
    QPainter p(this);
    const PlotPens& pens = PlotPens::Get();
    const SpectrumPens& sp = SpectrumPens::Get();
    const Layout l = MakeLayout();
    p.fillRect(rect(), pens.background);

    // Level grid every 10 dB, numbered at the left.
    const QRect& s = l.spectrum;
    const double lo = floor_ - kTraceBelowFloor;
    const int line = p.fontMetrics().height();
    int level = static_cast<int>(std::ceil(lo / 10)) * 10;
    for (size_t i = 0; i < levelTexts_.size() && level < lo + kTraceSpanDb; ++i, level += 10) {
        const double y = s.bottom() + 0.5 - (level - lo) / kTraceSpanDb * s.height();
        p.setPen(pens.gridDot);
        p.drawLine(QPointF(s.left(), y), QPointF(s.right(), y));
        if (levelValues_[i] != level) {  // only when the floor moved a whole step
            levelValues_[i] = level;
            levelTexts_[i].setText(QString::number(level));
        }
        // None down in the noise, where the trace would cross it.
        if (y - line >= s.top() && level >= floor_ + 5) {
            p.setPen(pens.frame);
            p.drawStaticText(QPointF(s.left() + 3, y - line), levelTexts_[i]);
        }
    }
    // Frequency ticks through the spectrum, numbered on the scale.
    const double unitLeft = l.scale.right() - unitText_.size().width() - 3;
    for (int i = 0; i < ticks_; ++i) {
        const double x = XOfHz(tickHz_[static_cast<size_t>(i)]);
        p.setPen(pens.gridDot);
        p.drawLine(QPointF(x, s.top()), QPointF(x, s.bottom()));
        p.setPen(pens.frame);
        p.drawLine(QPointF(x, l.scale.top()), QPointF(x, l.scale.top() + 3));
        const QStaticText& t = tickTexts_[static_cast<size_t>(i)];
        const double left = x - t.size().width() / 2;
        if (left >= l.scale.left() && left + t.size().width() + 6 <= unitLeft) {
            p.setPen(pens.text);
            p.drawStaticText(QPointF(left, l.scale.top() + 3), t);
        }
    }
    p.setPen(pens.text);
    p.drawStaticText(QPointF(unitLeft, l.scale.top() + 3), unitText_);
    p.setPen(pens.frame);
    p.drawLine(l.scale.topLeft(), l.scale.topRight());

    if (!line_.empty()) {
        p.setClipRect(s);
        p.setPen(sp.trace);
        p.drawPolyline(trace_.constData(), static_cast<int>(trace_.size()));
        p.setClipping(false);
    }

    // The waterfall, newest row at the top: the ring from head_ down, then its start.
    const QRect& f = l.waterfall;
    const int h = waterfall_.height();
    const int upper = h - head_;
    p.drawImage(QPoint(f.left(), f.top()), waterfall_, QRect(0, head_, waterfall_.width(), upper));
    if (head_ > 0)
        p.drawImage(QPoint(f.left(), f.top() + upper), waterfall_,
                    QRect(0, 0, waterfall_.width(), head_));

    // Channels: a line through both plots, the label at the top of the spectrum.
    for (const Mark& m : marks_) {
        const int on = m.mark.on ? 1 : 0;
        const double x = std::floor(XOfHz(m.mark.hz)) + 0.5;
        if (x < s.left() || x > s.right())
            continue;
        const double labelBottom = s.top() + (m.row + 1) * (line + 2);
        p.setPen(sp.mark[on]);
        p.drawLine(QPointF(x, labelBottom), QPointF(x, s.bottom()));
        p.setPen(sp.markFall[on]);
        p.drawLine(QPointF(x, f.top()), QPointF(x, f.bottom()));
        const QSizeF size = m.text.size();
        const double left = std::clamp(x - size.width() / 2 - 2, static_cast<double>(s.left()),
                                       std::max<double>(s.left(), s.right() - size.width() - 4));
        const QRectF box(left, labelBottom - line - 2, size.width() + 4, line + 2);
        p.fillRect(box, sp.labelBack);
        p.setPen(sp.markText[on]);
        p.drawStaticText(QPointF(left + 2, box.top() + 1), m.text);
    }

    // The frequency under the pointer, on the scale.
    if (hoverX_ >= s.left() && hoverX_ <= s.right()) {
        const QSizeF size = hoverText_.size();
        const double left =
            std::clamp(hoverX_ - size.width() / 2 - 2, static_cast<double>(l.scale.left()),
                       std::max<double>(l.scale.left(), unitLeft - size.width() - 8));
        const QRectF box(left, l.scale.top() + 1, size.width() + 4, l.scale.height() - 1);
        p.fillRect(box, pens.background);
        p.setPen(pens.frame);
        p.drawRect(box);
        p.setPen(pens.text);
        p.drawStaticText(QPointF(left + 2, l.scale.top() + 3), hoverText_);
    }
}

void BandView::mousePressEvent(QMouseEvent* event) {
    const Layout l = MakeLayout();
    const QPoint at = event->position().toPoint();
    if (event->button() != Qt::LeftButton || at.x() < l.spectrum.left() ||
        at.x() > l.spectrum.right() ||
        (at.y() > l.spectrum.bottom() && at.y() < l.waterfall.top())) {
        QWidget::mousePressEvent(event);
        return;
    }
    const double hz = HzAtX(event->position().x());
    emit addChannelRequested(SnapClickFrequency(line_.empty() ? nullptr : line_.data(),
                                                line_.size(), center_, rate_, hz));
}

void BandView::mouseMoveEvent(QMouseEvent* event) {
    hoverX_ = static_cast<int>(event->position().x());
    hoverText_.setText(QStringLiteral("%1 MHz").arg(HzAtX(event->position().x()) / 1e6, 0, 'f', 4));
    update();
}

void BandView::leaveEvent(QEvent*) {
    hoverX_ = -1;
    update();
}

}  // namespace varlo
