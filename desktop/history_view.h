// The signal view's history of the last hour, three strips over one time axis: the input
// level (RMS and peak per ten seconds, clipping marked), the Eb/N0 of each reception that
// brought calls (a dot per rate colour) and the calls per minute. Points and bars are kept in
// buffers sized once and refilled when the history moves on. Main thread.
#pragma once

#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QStaticText>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>

#include "plot_style.h"
#include "signal_history.h"

namespace varlo {

class CHistoryView : public QWidget {
    Q_OBJECT

  public:
    explicit CHistoryView(const SignalHistory& history, QWidget* parent = nullptr);

    // Takes the history's figures as they stand (after a Feed).
    void Refresh();
    // Shows `history` from the next Refresh on; it must outlive this view.
    void SetHistory(const SignalHistory& history) { history_ = &history; }
    void Retranslate();

    // What the strips hold (tests): level points of `channel`, SNR dots, call bars.
    int LevelPoints(int channel) const { return levelCount_[channel]; }
    const QPointF& LevelPoint(int channel, int i) const { return rms_[channel][i]; }
    int SnrDots() const { return snrCount_; }
    int CallBars() const { return barCount_; }
    const QRectF& CallBar(int i) const { return bars_[i]; }
    int64_t CallsMax() const { return callsMax_; }

    QSize sizeHint() const override { return QSize(600, 200); }
    QSize minimumSizeHint() const override { return QSize(240, 210); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // The strips' frames, titles, grids and labels and the time axis; notes the strips.
    void DrawBackdrop(QPainter& p);

    // x: minutes before the newest snapshot (-60..0); y: the strip's own unit.
    static constexpr int kLevelMax = SignalHistory::kLevelBins;
    const SignalHistory* history_;
    std::array<QPointF, kLevelMax> rms_[kHealthChannels];
    std::array<QPointF, kLevelMax> peak_[kHealthChannels];
    std::array<bool, kLevelMax> clipped_[kHealthChannels];
    int levelCount_[kHealthChannels] = {};
    std::array<QPointF, SignalHistory::kSnrPoints> snr_;
    std::array<uint8_t, SignalHistory::kSnrPoints> snrSlot_;
    int snrCount_ = 0;
    std::array<QRectF, SignalHistory::kCallBins> bars_;
    int barCount_ = 0;
    int64_t callsMax_ = 0;
    int channels_ = 1;
    // Texts laid out once (static texts allocate nothing when drawn).
    QStaticText levelTitle_, snrTitle_, callsTitle_, callsMaxText_;
    QStaticText levelMarkText_[2], snrMarkText_[2];
    QStaticText tickTexts_[5];
    QPen axisPen_;  // the palette's text colour, made once
    PlotBackdrop backdrop_;
    QRect strips_[3];  // level, Eb/N0 and calls plots, as the backdrop left them
};

}  // namespace varlo
