// The eye diagrams of the signal view: the input folded at each running decoder's recovered
// bit clock, one eye per rate side by side. Two bit periods wide, the middle of a bit in the
// middle: open eyes mean clean bits, a closed one noise, flat tops clipping, a smeared one a
// rate or clock that is off. Buffers are sized once; a frame allocates nothing. Main thread.
#pragma once

#include <QPointF>
#include <QStaticText>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder_health.h"
#include "health_meter.h"
#include "plot_style.h"

namespace varlo {

// Folds `count` samples (the first has the index `first`) at the bit middles `bitTimes`
// (sample indices, oldest first): for each bit the samples within one bit period either side
// become points (x: bits from the bit's middle, -1 to 1; y: the sample), one trace after the
// other in `points`. `lengths` gets each trace's point count. Bits too close to either end of
// the samples are skipped; stops when `maxPoints` or `maxTraces` would be exceeded. Returns
// the number of traces.
size_t FoldEye(const int16_t* samples, int64_t first, size_t count, const double* bitTimes,
               size_t bits, double samplesPerBit, QPointF* points, size_t maxPoints, int* lengths,
               size_t maxTraces);

class CEyeView : public QWidget {
    Q_OBJECT

  public:
    static constexpr size_t kMaxTraces = 240;  // newest bits folded per eye
    static constexpr size_t kMaxPoints = kMaxTraces * 48;

    explicit CEyeView(QWidget* parent = nullptr);

    // Folds the eye of rate `slot` (shown when `running`), from samples as FoldEye takes
    // them; the newest kMaxTraces of `bitTimes` are used.
    void SetEye(int slot, bool running, const int16_t* samples, int64_t first, size_t count,
                const double* bitTimes, size_t bits);
    // The titles in the current language.
    void Retranslate();

    size_t Traces(int slot) const { return eyes_[slot].traces; }
    const QPointF* Points(int slot) const { return eyes_[slot].points.data(); }
    size_t PointCount(int slot) const { return eyes_[slot].pointCount; }
    QSize sizeHint() const override { return QSize(360, 130); }
    QSize minimumSizeHint() const override { return QSize(180, 90); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Eye {
        std::vector<QPointF> points;
        std::vector<int> lengths;
        size_t traces = 0;
        size_t pointCount = 0;  // of all traces
        bool running = false;
        float centre = 0;  // the vertical middle and half-height the traces are scaled to
        float half = 1;
        QStaticText title;
        QRect plot;  // where the traces go, as the backdrop left it
    };
    Eye eyes_[kHealthRates];
    QStaticText noBits_;
    QStaticText none_;  // the title of an empty frame
    PlotBackdrop backdrop_;
};

}  // namespace varlo
