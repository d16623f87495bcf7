// The scope of the signal view: the newest 50 ms of the input as the decoders get it (the
// receiver's demodulated audio, or an SDR channel's discriminator output at +-8 kHz full
// scale), with the sound card's clipping level marked. The points live in a polygon sized
// once. Main thread.
#pragma once

#include <QPolygonF>
#include <QStaticText>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>

#include "plot_style.h"

namespace varlo {

class CScopeView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kSamples = 551;  // 50 ms at 11025 Hz

    explicit CScopeView(QWidget* parent = nullptr);

    // The newest samples: the last kSamples of `samples` (fewer when fewer are given).
    void SetSamples(const int16_t* samples, size_t count);
    void Retranslate();
    // Names the input shown in the title (an SDR channel's label); "" for the sound card.
    void SetSource(const QString& label);

    int Shown() const { return shown_; }
    QString Title() const { return title_.text(); }
    const QPolygonF& Trace() const { return trace_; }
    QSize sizeHint() const override { return QSize(240, 130); }
    QSize minimumSizeHint() const override { return QSize(120, 90); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPolygonF trace_;
    int shown_ = 0;
    QStaticText title_;
    QString source_;
    PlotBackdrop backdrop_;
    QRect plot_;  // where the trace goes, as the backdrop left it
};

}  // namespace varlo
