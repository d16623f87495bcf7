// The SDR band as a spectrum (top third) above a waterfall, with the monitored channels
// marked; a left click asks for a channel at the signal under the pointer. The owner feeds
// it the lines of a BandTap from a timer. The waterfall is an image kept between lines
// (one row written per line); buffers change size only with the widget or the bin count.
// Main thread.
#pragma once

#include <QImage>
#include <QPolygonF>
#include <QStaticText>
#include <QString>
#include <QWidget>
#include <array>
#include <cstddef>
#include <vector>

namespace varlo {

// The frequency a click at `clickHz` asks for: the centre of power of a signal that stands
// out of the line's noise within +/- 8 kHz of the click, else the click itself, rounded to
// 2.5 kHz (every pager raster's step divides into it). `db` holds `bins` values over
// center +/- rate/2 as a BandTap gives them; null or empty leaves the click as it is.
double SnapClickFrequency(const float* db, size_t bins, double center, double rate, double clickHz);

// A carrier offset as shown beside a channel: "+1.2 kHz", a sign always, one decimal.
QString FormatOffsetKhz(double hz);

class BandView : public QWidget {
    Q_OBJECT

  public:
    struct ChannelMark {
        double hz;
        QString label;
        double offsetHz;  // measured carrier offset, shown when `carrier`
        bool on;          // off: drawn dimmed
        bool carrier;
    };

    static constexpr double kSpanDb = 50;  // of the waterfall's colour scale

    explicit BandView(QWidget* parent = nullptr);

    // The band shown: centre +/- rate/2. Cheap when unchanged, as is SetChannels, so an
    // owner may pass both on every refresh.
    void SetBand(double centerHz, double rateHz);
    void SetChannels(const std::vector<ChannelMark>& channels);
    // The next line of the band (dB, the lowest frequency first): redraws the spectrum and
    // moves the waterfall on by a row.
    void AddLine(const float* db, size_t bins);

    // Geometry and state, for the owner's and tests' use.
    double HzAtX(double x) const;
    double XOfHz(double hz) const;
    QRect SpectrumArea() const;
    QRect WaterfallArea() const;
    const QImage& Waterfall() const { return waterfall_; }
    int NewestRow() const { return head_; }
    float ColourFloor() const { return floor_; }
    // The label row of the i-th channel counted from the lowest frequency (0 at the top).
    int LabelRow(size_t i) const { return marks_[i].row; }
    QString LabelText(size_t i) const { return marks_[i].text.text(); }

    QSize sizeHint() const override { return QSize(800, 480); }
    QSize minimumSizeHint() const override { return QSize(320, 200); }

  signals:
    void addChannelRequested(double hz);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    struct Layout {
        QRect labels;    // channel labels
        QRect spectrum;  // the trace
        QRect scale;     // frequency ticks
        QRect waterfall;
    };
    struct Mark {
        ChannelMark mark;
        QStaticText text;
        int row = 0;  // label row, so that neighbours' labels do not overlap
    };
    static constexpr int kMaxTicks = 16;
    static constexpr int kLabelRows = 3;

    Layout MakeLayout() const;
    // Remakes the waterfall image and the column buffers when the plot width or height
    // changed, keeping the history scaled.
    void FitBuffers();
    // The newest line condensed to one value per pixel column (the strongest bin of each).
    void FillColumns();
    void PlaceLabels();
    void MakeTicks();

    double center_ = 0;
    double rate_ = 1;
    std::vector<float> line_;     // newest line as given
    std::vector<float> scratch_;  // for the percentile
    std::vector<float> columns_;  // per plot column
    QPolygonF trace_;
    QImage waterfall_;
    int head_ = 0;  // row of the newest line (rows below are older, wrapping round)
    int rows_ = 0;  // rows written so far, up to the image's height
    float floor_ = -100;
    bool haveFloor_ = false;
    std::vector<Mark> marks_;
    std::array<QStaticText, kMaxTicks> tickTexts_;
    std::array<double, kMaxTicks> tickHz_{};
    int ticks_ = 0;
    std::array<QStaticText, 8> levelTexts_;  // the dB grid's numbers, kept while they stand
    std::array<int, 8> levelValues_{};
    QStaticText unitText_;
    QStaticText hoverText_;
    int hoverX_ = -1;
};

}  // namespace varlo
