// The signal view: its layout, the frame and history timers and the tap's attachment.
#include "signal_view.h"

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
    tableScroll_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    grid->addWidget(tableScroll_, 1, 0, 1, 2);

    auto* plots = new QHBoxLayout();
    scope_ = new CScopeView(body);
    eyes_ = new CEyeView(body);
    plots->addWidget(scope_, 1);
    plots->addWidget(eyes_, 2);
    grid->addLayout(plots, 2, 0);

    historyView_ = new CHistoryView(history_, body);
    grid->addWidget(historyView_, 2, 1);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setRowStretch(2, 1);
    setWidget(body);

    frameTimer_.setInterval(kFrameMs);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { Frame(++frames_ % kTableEvery == 0); });
    clock_.start();
    historyTimer_.setInterval(kHistoryMs);
    connect(&historyTimer_, &QTimer::timeout, this,
            [this] { HistoryStep(clock_.elapsed() / 1000); });
    historyTimer_.start();
    HistoryStep(0);
    Frame(true);
}

CSignalView::~CSignalView() {
    if (engine_.Tap() == &tap_)
        engine_.SetSignalTap(nullptr);
}

void CSignalView::Frame(bool withTable) {
    const int channel = 0;
    const int64_t end = tap_.Written(channel);
    const int64_t first = tap_.CopySamples(channel, end, samples_.data(), samples_.size());
    const size_t count = static_cast<size_t>(end - first);
    scope_->SetSamples(samples_.data(), count);
    for (int r = 0; r < kHealthRates; ++r) {
        const bool running = engine_.IsRunning(channel, r);
        size_t bits = 0;
        if (running && count != 0) {
            bits = tap_.CopyBitTimes(channel, r, static_cast<double>(first),
                                     static_cast<double>(end), bitTimes_.data(), bitTimes_.size());
        }
        eyes_->SetEye(r, running, samples_.data(), first, count, bitTimes_.data(), bits);
    }
    scope_->update();
    eyes_->update();
    if (!withTable)
        return;
    if (other_ && other_(otherInput_)) {
        table_->SetChannels(otherInput_.channels, otherInput_.labels);
        FitTable();
        hasShown_ = false;
        if (diagnosis_->text() != otherInput_.diagnosis)
            diagnosis_->setText(otherInput_.diagnosis);
        return;
    }
    engine_.TakeHealthSnapshot(now_);
    const HealthSnapshot span = HealthDelta(now_, history_.SpanStart());
    table_->SetSnapshot(span);
    FitTable();
    const Diagnosis d = Diagnose(span, settings_());
    if (!hasShown_ || d.code != shown_.code || d.bitRate != shown_.bitRate ||
        d.channel != shown_.channel || d.hasValue != shown_.hasValue || d.value != shown_.value ||
        d.customSyncWord != shown_.customSyncWord) {
        shown_ = d;
        hasShown_ = true;
        diagnosis_->setText(QString::fromStdString(res::DiagnosisText(d, res::CurrentLanguage())));
    }
}

void CSignalView::FitTable() {
    const int rows = std::clamp(table_->Rows(), kHealthRates, kTableRowsShown);
    if (rows == tableRowsShown_)
        return;
    tableRowsShown_ = rows;
    tableScroll_->setFixedHeight(table_->HeightForRows(rows) + 2 * tableScroll_->frameWidth() +
                                 tableScroll_->horizontalScrollBar()->sizeHint().height());
}

void CSignalView::HistoryStep(int64_t second) {
    engine_.TakeHealthSnapshot(now_);
    history_.Feed(now_, second);
    if (Running())
        historyView_->Refresh();
}

bool CSignalView::event(QEvent* event) {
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
    if (watched == watchedWindow_ &&
        (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Hide ||
         event->type() == QEvent::Show))
        UpdateRunning();
    return QDockWidget::eventFilter(watched, event);
}

void CSignalView::UpdateRunning() {
    QWidget* top = window();
    if (top != watchedWindow_) {
        if (watchedWindow_ != nullptr)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        if (top != this)
            top->installEventFilter(this);
    }
    const bool want = isVisible() && !top->isMinimized();
    if (want == Running())
        return;
    if (want) {
        engine_.SetSignalTap(&tap_);
        frameTimer_.start();
        historyView_->Refresh();
        Frame(true);
    } else {
        frameTimer_.stop();
        if (engine_.Tap() == &tap_)
            engine_.SetSignalTap(nullptr);
    }
}

}  // namespace varlo
