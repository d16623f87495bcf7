// CSignalView: the dockable signal view. The diagnosis in one line, the health table, a scope
// of the input, the eye diagrams of the running rates and the history of the last hour. With
// an SDR receiver as the input, the scope and the eyes show one receiver channel's
// demodulated signal (the user's pick, or the one with a carrier) and the history counts the
// receiver's calls.
//
// Costs: while the panel is shown (and its window not minimised) a tap on the engine is
// attached and a 100 ms frame timer copies the newest samples and bit times into buffers
// sized once, folds the eyes and repaints; the table and the diagnosis follow every third
// frame. Hidden or minimised, the tap is detached and the frame timer stopped. The history
// takes one health snapshot a second in any case, so the last hour is there when the panel
// is opened. Main thread (the engine's).
#pragma once

#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "diagnosis.h"
#include "sdr_health_merge.h"
#include "signal_history.h"
#include "signal_tap.h"

class QComboBox;
class QScrollArea;

namespace varlo {

class CEngine;
class CEyeView;
class CHealthTable;
class CHistoryView;
class CScopeView;

class CSignalView : public QDockWidget {
    Q_OBJECT

  public:
    static constexpr int kFrameMs = 100;
    static constexpr int kTableEvery = 3;  // frames per table and diagnosis update
    static constexpr int kHistoryMs = 1000;
    static constexpr int kWindowSamples = 5513;  // the samples folded: half a second
    static constexpr int kTableRowsShown = 6;    // more scroll

    // `settings` gives what the diagnosis must know of the decoder settings.
    CSignalView(CEngine& engine, std::function<DiagnosisSettings()> settings,
                QWidget* parent = nullptr);
    ~CSignalView() override;

    // One frame: scope and eyes; with `withTable` the table and the diagnosis too.
    void Frame(bool withTable);
    // One history step: a snapshot into the history at `second` (a steady count).
    void HistoryStep(int64_t second);
    // Whether the frame timer runs and the tap is attached.
    bool Running() const { return frameTimer_.isActive(); }

    QString DiagnosisLine() const { return diagnosis_->text(); }
    // Another input than the sound card (an SDR receiver): its diagnosis lines, and its
    // channels' figures under their labels for the table.
    struct OtherInput {
        QString diagnosis;
        std::vector<HealthSnapshot> channels;
        std::vector<std::string> labels;
        std::vector<bool> carriers;  // per channel: it follows a carrier now
        uint8_t rateMask = 0;        // the rates its decoders run
        uint64_t run = 0;            // counts the input's (re)openings
    };
    // Asked at each table update and history step; while it fills `input` and returns true,
    // the other input's figures stand in for the sound card's in the diagnosis, the table
    // and the history.
    void SetOtherInput(std::function<bool(OtherInput& input)> fill) { other_ = std::move(fill); }
    // The other input's signal: `tapTo(c)` has channel c's signal written to the tap it
    // returns from then on; tapTo(-1) stops that (its result is not used). Called only while
    // the view runs and the other input is shown.
    void SetOtherSignal(std::function<const SignalTap*(int channel)> tapTo) {
        otherSignal_ = std::move(tapTo);
    }
    // The other input's channel shown in the scope and the eyes; -1 when none.
    int TappedChannel() const { return tapped_; }
    // The channel picker: entry 0 chooses by itself, entry c + 1 is channel c.
    QComboBox* ChannelPicker() const { return channelPick_; }
    CHealthTable* Table() const { return table_; }
    CScopeView* Scope() const { return scope_; }
    CEyeView* Eyes() const { return eyes_; }
    CHistoryView* HistoryPlot() const { return historyView_; }
    const SignalHistory& History() const { return history_; }
    const SignalHistory& OtherHistory() const { return otherHistory_; }
    SignalTap& Tap() { return tap_; }

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Starts or stops the frames as visibility and the window's state say.
    void UpdateRunning();
    // The table's area as high as its rows, up to kTableRowsShown.
    void FitTable();
    // Asks the other input for its figures; true while it stands in for the sound card.
    bool AskOther();
    // The picker's entries for the other input's channel labels, and the channel tapped.
    void UpdatePicker();
    void Retap();
    void Untap();

    CEngine& engine_;
    std::function<DiagnosisSettings()> settings_;
    std::function<bool(OtherInput&)> other_;
    std::function<const SignalTap*(int)> otherSignal_;
    OtherInput otherInput_;
    bool otherShown_ = false;  // the other input stood in at the last table update
    const SignalTap* otherTap_ = nullptr;
    int tapped_ = -1;
    std::vector<std::string> pickerLabels_;
    SignalTap tap_;
    SignalHistory history_;
    SignalHistory otherHistory_;
    SdrHealthMerge otherMerge_;
    QWidget* pickRow_;
    QComboBox* channelPick_;
    QLabel* diagnosis_;
    CHealthTable* table_;
    QScrollArea* tableScroll_;
    int tableRowsShown_ = 0;
    CScopeView* scope_;
    CEyeView* eyes_;
    CHistoryView* historyView_;
    QTimer frameTimer_;
    QTimer historyTimer_;
    QElapsedTimer clock_;
    QObject* watchedWindow_ = nullptr;
    int frames_ = 0;
    Diagnosis shown_;
    bool hasShown_ = false;
    HealthSnapshot now_;
    std::vector<int16_t> samples_;
    std::vector<double> bitTimes_;
    // What the scope and the eyes show: the tap, its sample count and the rates running.
    const SignalTap* plottedTap_ = nullptr;
    int64_t plottedEnd_ = -1;
    uint8_t plottedRates_ = 0;
};

}  // namespace varlo
