// The signal view's table of health figures: a row per channel in use and bit rate with the
// decoder state, polarity, Eb/N0 of the last reception and of the last seconds, the sender's
// clock offset and the counts of the span shown; each channel's first row adds its level and
// clipped samples. With an SDR receiver, a row per receiver channel (under its label) and rate.
// Painted by hand; a cell's text is made again only when its value changed, so an unchanged table
// allocates nothing. Main thread.
#pragma once

#include <QPen>
#include <QStaticText>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "decoder_health.h"

class QPainter;

namespace varlo {

class CHealthTable : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kColumns = 13;
    static constexpr int kMaxSources = 8;  // an SDR receiver's channels at most
    static constexpr int kRows = kMaxSources * kHealthRates;

    explicit CHealthTable(QWidget* parent = nullptr);

    // The figures to show: states and figures as they are now, counts over a span.
    void SetSnapshot(const HealthSnapshot& span);
    // An SDR receiver's channels, each as its decoders' snapshot (their channel 0) under its
    // label; the level is the channel's power and the clipping the device's input, and their
    // bits come without sound, so there is no clock to show.
    void SetChannels(const std::vector<HealthSnapshot>& channels,
                     const std::vector<std::string>& labels);
    void Retranslate();

    int Rows() const { return rows_; }
    // Height of the header and `rows` rows.
    int HeightForRows(int rows) const { return rowHeight_ * (1 + rows) + 2; }
    // The text of a cell (row 0 is the first data row).
    QString Cell(int row, int column) const {
        const CellText& c = cells_[row][column];
        return c.figure ? QString::fromLatin1(c.key) : c.text;
    }
    QString Header(int column) const { return headers_[column]; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    struct CellText {
        char key[32] = {};    // what `text` was made from
        QString text;         // "" when `figure`: the key is the text
        QStaticText shown;    // `text`, laid out once
        bool alarm = false;   // shown in the warning colour
        bool figure = false;  // only characters of kFigureGlyphs: drawn glyph by glyph
    };
    // Figures change with nearly every update: drawn from characters laid out once, so a
    // new value costs no text layout (and no allocation).
    static constexpr char kFigureGlyphs[] = "0123456789+-./ ";
    static constexpr int kGlyphs = sizeof kFigureGlyphs - 1;
    // Sets a cell from a UTF-8 text; makes its QString only when the text changed.
    void Put(int row, int column, const char* text, bool alarm = false);
    // The rows from `first` on of channel `ch` of `s`, the first named `source`; `level`
    // whether the channel's level is shown.
    void PutRows(int first, const char* source, const HealthSnapshot& s, int ch, bool level);
    void SetRows(int rows);
    void MeasureColumns();
    void DrawCell(QPainter& p, int x, int y, int column, const QStaticText& text);
    // A figure's text, right-aligned in `column`, from the glyphs.
    void DrawFigure(QPainter& p, int x, int y, int column, const char* text);
    // Pens from the palette, made once (a pen made while painting costs an allocation).
    void MakePens();

    CellText cells_[kRows][kColumns];
    QString headers_[kColumns];
    QStaticText headerTexts_[kColumns];
    std::vector<std::string> labels_;  // the SDR channels' labels the columns were measured for
    bool changed_ = true;
    int widths_[kColumns] = {};
    int rows_ = 0;
    int rowHeight_ = 0;
    QPen headerPen_, textPen_, midPen_, alarmPen_;
    QStaticText glyphs_[kGlyphs];
    double glyphWidths_[kGlyphs] = {};
};

}  // namespace varlo
