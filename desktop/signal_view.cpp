// The signal view: its layout, the frame and history timers and the tap's attachment.
#include "signal_view.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <algorithm>

#include "diagnosis_text.h"
#include "engine.h"
#include "eye_view.h"
#include "health_table.h"
#include "history_view.h"
#include "qt_texts.h"
#include "scope_view.h"

namespace varlo {

// samples_ and bitTimes_ are sized once here and reused by every frame. The grid has the diagnosis
// in row 0 and the table in row 1, both across two columns. Row 2 has the picker, scope and eyes
// on the left and the history on the right.
CSignalView::CSignalView(CEngine& engine, std::function<DiagnosisSettings()> settings,
                         QWidget* parent)
    : QDockWidget(res::Tr(res::kStrSignalView), parent),
      engine_(engine),
      settings_(std::move(settings)),
      samples_(kWindowSamples),
      bitTimes_(SignalTap::kBits) {
    setObjectName(QStringLiteral("signalView"));
    setAllowedAreas(Qt::AllDockWidgetAreas);

    auto* body = new QWidget(this);
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(4, 2, 4, 4);
    grid->setSpacing(4);
    diagnosis_ = new QLabel(body);
    diagnosis_->setObjectName(QStringLiteral("diagnosisLine"));
    diagnosis_->setWordWrap(true);
    QFont bold = diagnosis_->font();
    bold.setBold(true);
    diagnosis_->setFont(bold);
    grid->addWidget(diagnosis_, 0, 0, 1, 2);

    table_ = new CHealthTable(body);
    tableScroll_ = new QScrollArea(body);
    tableScroll_->setWidget(table_);
    tableScroll_->setWidgetResizable(true);
    tableScroll_->setFrameShape(QFrame::StyledPanel);
    // The fixed vertical policy leaves the height to FitTable's setFixedHeight.
    tableScroll_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    grid->addWidget(tableScroll_, 1, 0, 1, 2);

    // The other input's channel shown, above the scope and the eyes; only with that input.
    auto* left = new QVBoxLayout();
    left->setSpacing(2);
    pickRow_ = new QWidget(body);
    auto* pick = new QHBoxLayout(pickRow_);
    pick->setContentsMargins(0, 0, 0, 0);
    auto* pickLabel = new QLabel(res::Tr(res::kStrSdrChannelPick), pickRow_);
    channelPick_ = new QComboBox(pickRow_);
    channelPick_->setObjectName(QStringLiteral("channelPicker"));
    channelPick_->setAccessibleName(pickLabel->text());
    channelPick_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    pickLabel->setBuddy(channelPick_);
    pick->addWidget(pickLabel);
    pick->addWidget(channelPick_);
    pick->addStretch(1);
    // The row stays hidden until AskOther finds the other input standing in.
    pickRow_->hide();
    left->addWidget(pickRow_);
    // A new pick retaps only while frames run with the other input shown; otherwise the next
    // AskOther applies it.
    connect(channelPick_, &QComboBox::currentIndexChanged, this, [this] {
        if (otherShown_ && Running())
            Retap();
    });
    auto* plots = new QHBoxLayout();
    scope_ = new CScopeView(body);
    eyes_ = new CEyeView(body);
    plots->addWidget(scope_, 1);
    plots->addWidget(eyes_, 2);
    left->addLayout(plots, 1);
    grid->addLayout(left, 2, 0);

    historyView_ = new CHistoryView(history_, body);
    grid->addWidget(historyView_, 2, 1);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setRowStretch(2, 1);
    setWidget(body);

    frameTimer_.setInterval(kFrameMs);
    // Every third tick also updates the table and the diagnosis: ticks 3, 6, 9 and so on.
    connect(&frameTimer_, &QTimer::timeout, this, [this] { Frame(++frames_ % kTableEvery == 0); });
    clock_.start();
    historyTimer_.setInterval(kHistoryMs);
    connect(&historyTimer_, &QTimer::timeout, this,
            [this] { HistoryStep(clock_.elapsed() / 1000); });
    historyTimer_.start();
    // Fills the history, table and diagnosis at once, before either timer first fires.
    HistoryStep(0);
    Frame(true);
}

CSignalView::~CSignalView() {
    // Detaches only if the engine still holds this view's tap.
    if (engine_.Tap() == &tap_)
        engine_.SetSignalTap(nullptr);
}

void CSignalView::Frame(bool withTable) {
    // The other input is asked only on table frames; the frames between reuse the last answer.
    const bool other = withTable ? AskOther() : otherShown_;
    // The other input's tap has its one channel as channel 0, like a mono sound card.
    const SignalTap& tap = other && otherTap_ != nullptr ? *otherTap_ : tap_;
    const int channel = 0;
    const int64_t end = tap.Written(channel);
    uint8_t running = 0;
    for (int r = 0; r < kHealthRates; ++r) {
        // The rates drawn come from the other input's rateMask bits or from the engine per rate:
        // rateMask 0b101 means rates 0 and 2.
        if (other ? (otherInput_.rateMask >> r & 1) != 0 : engine_.IsRunning(channel, r))
            running |= static_cast<uint8_t>(1u << r);
    }
    // An input that stands still (stopped, or the recording at its end) is not drawn again.
    if (end != plottedEnd_ || &tap != plottedTap_ || running != plottedRates_) {
        plottedEnd_ = end;
        plottedTap_ = &tap;
        plottedRates_ = running;
        // CopySamples returns the index of the first sample copied; the count is end minus that
        // index.
        const int64_t first = tap.CopySamples(channel, end, samples_.data(), samples_.size());
        const size_t count = static_cast<size_t>(end - first);
        scope_->SetSamples(samples_.data(), count);
        for (int r = 0; r < kHealthRates; ++r) {
            const bool on = (running >> r & 1) != 0;
            size_t bits = 0;
            // Bit times are copied only for running rates with samples, between the first and the
            // end sample index; otherwise the eye gets none.
            if (on && count != 0) {
                bits =
                    tap.CopyBitTimes(channel, r, static_cast<double>(first),
                                     static_cast<double>(end), bitTimes_.data(), bitTimes_.size());
            }
            eyes_->SetEye(r, on, samples_.data(), first, count, bitTimes_.data(), bits);
        }
        scope_->update();
        eyes_->update();
    }
    if (!withTable)
        return;
    if (other) {
        table_->SetChannels(otherInput_.channels, otherInput_.labels);
        FitTable();
        // Cleared so that the sound card's diagnosis is set again when it takes back over, even if
        // unchanged.
        hasShown_ = false;
        if (diagnosis_->text() != otherInput_.diagnosis)
            diagnosis_->setText(otherInput_.diagnosis);
        return;
    }
    engine_.TakeHealthSnapshot(now_);
    // Measured from the oldest kept snapshot up to the one just taken, so the table covers the
    // last minute even between history steps.
    const HealthSnapshot span = HealthDelta(now_, history_.SpanStart());
    table_->SetSnapshot(span);
    FitTable();
    const Diagnosis d = Diagnose(span, settings_());
    // The text is rebuilt only when a field it shows differs from the last one shown.
    if (!hasShown_ || d.code != shown_.code || d.bitRate != shown_.bitRate ||
        d.channel != shown_.channel || d.hasValue != shown_.hasValue || d.value != shown_.value ||
        d.customSyncWord != shown_.customSyncWord) {
        shown_ = d;
        hasShown_ = true;
        diagnosis_->setText(QString::fromStdString(res::DiagnosisText(d, res::CurrentLanguage())));
    }
}

bool CSignalView::AskOther() {
    const bool was = otherShown_;
    // Without a callback the sound card is shown.
    otherShown_ = other_ && other_(otherInput_);
    if (otherShown_)
        UpdatePicker();
    if (otherShown_ != was) {
        pickRow_->setVisible(otherShown_);
        // When the input switches, the plot is pointed at the matching history and redrawn.
        historyView_->SetHistory(otherShown_ ? otherHistory_ : history_);
        historyView_->Refresh();
    }
    // The channel is tapped only while frames run with the other input shown; in every other case
    // it is untapped.
    if (otherShown_ && Running())
        Retap();
    else
        Untap();
    return otherShown_;
}

void CSignalView::UpdatePicker() {
    // Unchanged labels keep the picker as it is, with the user's pick.
    if (otherInput_.labels == pickerLabels_)
        return;
    pickerLabels_ = otherInput_.labels;
    // Blocks currentIndexChanged so the rebuild does not retap halfway.
    const QSignalBlocker quiet(channelPick_);
    const int index = channelPick_->currentIndex();
    channelPick_->clear();
    channelPick_->addItem(res::Tr(res::kStrSdrChannelAuto));
    for (const std::string& label : pickerLabels_)
        channelPick_->addItem(QString::fromStdString(label));
    // The old pick is kept if it is still an entry, else Auto: index 3 with two labels (count 3)
    // becomes 0.
    channelPick_->setCurrentIndex(index > 0 && index < channelPick_->count() ? index : 0);
}

void CSignalView::Retap() {
    // Entry 0 (Auto) becomes -1, so PickSdrChannel chooses; tapped_ as current keeps the shown
    // channel while it has a carrier.
    const int want =
        PickSdrChannel(channelPick_->currentIndex() - 1, tapped_, otherInput_.carriers);
    if (want < 0 || !otherSignal_) {
        Untap();
        return;
    }
    // The same channel keeps its tap, with no new request to the input.
    if (want == tapped_)
        return;
    tapped_ = want;
    otherTap_ = otherSignal_(want);
    const auto at = static_cast<size_t>(want);
    // The scope is labelled with the channel's label, or its number counted from 1 when there is
    // none.
    scope_->SetSource(at < otherInput_.labels.size()
                          ? QString::fromStdString(otherInput_.labels[at])
                          : QString::number(want + 1));
}

void CSignalView::Untap() {
    // The input is told to stop only when a channel was tapped.
    if (tapped_ >= 0 && otherSignal_)
        otherSignal_(-1);
    tapped_ = -1;
    otherTap_ = nullptr;
    scope_->SetSource(QString());
}

void CSignalView::FitTable() {
    // Between kHealthRates and six rows; more scroll: ten rows give a six-row area. The height
    // adds the frame on both sides and the horizontal scroll bar.
    const int rows = std::clamp(table_->Rows(), kHealthRates, kTableRowsShown);
    // An unchanged row count leaves the height alone.
    if (rows == tableRowsShown_)
        return;
    tableRowsShown_ = rows;
    tableScroll_->setFixedHeight(table_->HeightForRows(rows) + 2 * tableScroll_->frameWidth() +
                                 tableScroll_->horizontalScrollBar()->sizeHint().height());
}

void CSignalView::HistoryStep(int64_t second) {
    engine_.TakeHealthSnapshot(now_);
    history_.Feed(now_, second);
    // The other history is fed only while the input fills its figures. The merge keeps its
    // counters growing when the input's run restarts.
    if (other_ && other_(otherInput_))
        otherHistory_.Feed(otherMerge_.Merge(otherInput_.channels, otherInput_.run), second);
    // The plot is redrawn only while the view runs.
    if (Running())
        historyView_->Refresh();
}

bool CSignalView::event(QEvent* event) {
    // The base class handles the event first. Then showing, hiding and reparenting (docking or
    // floating, which changes window()) recheck whether to run.
    const bool result = QDockWidget::event(event);
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            UpdateRunning();
            break;
        default:
            break;
    }
    return result;
}

bool CSignalView::eventFilter(QObject* watched, QEvent* event) {
    // The watched top-level window reports minimising, restoring, hiding and showing here.
    if (watched == watchedWindow_ &&
        (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Hide ||
         event->type() == QEvent::Show))
        UpdateRunning();
    return QDockWidget::eventFilter(watched, event);
}

void CSignalView::UpdateRunning() {
    QWidget* top = window();
    // Docking or floating changes the top-level window, so the filter moves to the new one. A
    // floating dock is its own window, gets no filter and relies on event().
    if (top != watchedWindow_) {
        if (watchedWindow_ != nullptr)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        if (top != this)
            top->installEventFilter(this);
    }
    // Frames run only while the view is visible and its window not minimised.
    const bool want = isVisible() && !top->isMinimized();
    if (want == Running())
        return;
    if (want) {
        // Attaches the tap, starts the frames and redraws at once rather than after the first
        // timer tick.
        engine_.SetSignalTap(&tap_);
        frameTimer_.start();
        historyView_->Refresh();
        Frame(true);
    } else {
        frameTimer_.stop();
        // Stops the other input's channel too, and detaches the engine's tap only if it is still
        // this view's.
        Untap();
        if (engine_.Tap() == &tap_)
            engine_.SetSignalTap(nullptr);
    }
}

}  // namespace varlo
