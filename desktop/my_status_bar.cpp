// Status bar panes and uptime.
#include "my_status_bar.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>

#include "qt_texts.h"

namespace varlo {

// Seconds are dropped. For example, 90061 s gives 1 day, 1 hour (3661 s left) and 1 minute (61 s
// left), shown as the long form with "01" for both %H and %M.
QString UptimeText(int64_t elapsed) {
    const int64_t days = elapsed / 86400;
    const int hours = static_cast<int>(elapsed % 86400 / 3600);
    const int minutes = static_cast<int>(elapsed % 3600 / 60);
    // The short text has no %D, so the %D replacement does nothing to it.
    QString text = res::Tr(days > 0 ? res::kStrUptimeLong : res::kStrUptimeShort);
    text.replace(QStringLiteral("%D"), QString::number(days));
    text.replace(QStringLiteral("%H"), QStringLiteral("%1").arg(hours, 2, 10, QLatin1Char('0')));
    text.replace(QStringLiteral("%M"), QStringLiteral("%1").arg(minutes, 2, 10, QLatin1Char('0')));
    return text;
}

namespace {

// A pane sized by its initial text, as the framework sizes indicator panes.
QLabel* MakePane(const QString& initial, QWidget* parent) {
    auto* label = new QLabel(initial, parent);
    // The width of the initial text plus 8 pixels becomes the pane's minimum width.
    label->setMinimumWidth(QFontMetrics(label->font()).horizontalAdvance(initial) + 8);
    label->setFrameShape(QFrame::StyledPanel);
    label->setFrameShadow(QFrame::Sunken);
    return label;
}

}  // namespace

CMyStatusBar::CMyStatusBar(QWidget* parent)
    : QStatusBar(parent), clock_([] { return QDateTime::currentSecsSinceEpoch(); }) {
    setObjectName(QStringLiteral("statusBar"));
    prompt_ = new QLabel(res::Tr(res::kStrReady), this);
    // A stretch of 1 gives the prompt all the width the permanent panes leave free.
    addWidget(prompt_, 1);
    // The progress bar lies in the prompt pane, 100 pixels in from either side, so the
    // start of the prompt stays readable beside it.
    progress_ = new QProgressBar(prompt_);
    progress_->setTextVisible(false);
    // The bar's height is capped at one text line, so showing it does not make the status bar
    // taller.
    progress_->setMaximumHeight(QFontMetrics(font()).height());
    progress_->hide();
    auto* inPane = new QHBoxLayout(prompt_);
    inPane->setContentsMargins(100, 2, 100, 2);
    inPane->addWidget(progress_);
    counter_ = MakePane(res::Tr(res::kStrMessagesInitial), this);
    uptime_ = MakePane(res::Tr(res::kStrUptimeInitial), this);
    input_ = new QLabel(this);
    input_->setObjectName(QStringLiteral("inputPane"));
    input_->setFrameShape(QFrame::StyledPanel);
    input_->setFrameShadow(QFrame::Sunken);
    input_->hide();
    // Mouse events on the input pane pass through eventFilter, which turns a left click into
    // inputClicked.
    input_->installEventFilter(this);
    stopped_ = MakePane(res::Tr(res::kStrStoppedPane), this);
    stopped_->setObjectName(QStringLiteral("stoppedPane"));
    stopped_->hide();
    mqtt_ = new QLabel(this);
    mqtt_->setObjectName(QStringLiteral("mqttPane"));
    mqtt_->setFrameShape(QFrame::StyledPanel);
    mqtt_->setFrameShadow(QFrame::Sunken);
    mqtt_->hide();
    // Permanent widgets sit at the right in the order they are added: MQTT, input, stopped,
    // counter, uptime.
    addPermanentWidget(mqtt_);
    addPermanentWidget(input_);
    addPermanentWidget(stopped_);
    addPermanentWidget(counter_);
    addPermanentWidget(uptime_);
    created_ = clock_();
    // The first tick comes 30 s after creation; until then the pane shows its initial text.
    uptimeTimer_.setInterval(30000);
    connect(&uptimeTimer_, &QTimer::timeout, this, &CMyStatusBar::OnUptimeTick);
    uptimeTimer_.start();
}

void CMyStatusBar::SetClock(std::function<int64_t()> clock) {
    clock_ = std::move(clock);
    // The creation time is taken again from the new clock, so created_ and "now" always come from
    // the same source.
    created_ = clock_();
}

void CMyStatusBar::SetPromptText(const QString& text) {
    prompt_->setText(text);
}

void CMyStatusBar::SetCounterText(const QString& text) {
    counter_->setText(text);
}

void CMyStatusBar::SetInputText(const QString& text) {
    input_->setText(text);
    input_->setVisible(!text.isEmpty());
}

void CMyStatusBar::SetMqttText(const QString& state, const QString& report) {
    // An empty state keeps the last state text while the tool tip is always replaced, so the pane
    // stays hidden only until a first state arrives.
    if (!state.isEmpty())
        mqtt_->setText(state);
    mqtt_->setToolTip(report);
    mqtt_->setVisible(!mqtt_->text().isEmpty());
}

bool CMyStatusBar::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release on the input pane is consumed; every other event goes on to
    // QStatusBar.
    if (watched == input_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        emit inputClicked();
        return true;
    }
    return QStatusBar::eventFilter(watched, event);
}

void CMyStatusBar::SetStopped(bool stopped) {
    stopped_->setVisible(stopped);
}

void CMyStatusBar::OnUptimeTick() {
    uptime_->setText(varlo::UptimeText(clock_() - created_));
}

void CMyStatusBar::BeginProgress(const QString& text, qint64 minimum, qint64 maximum) {
    // QProgressBar counts in int: long ranges are scaled down.
    progressShift_ = 0;
    // Each shift halves the range. For example, a range of 5,000,000,000 needs shift 2, giving
    // 1,250,000,000, which fits in int. An empty or negative range keeps shift 0.
    while (((maximum - minimum) >> progressShift_) > 0x7FFFFFFF)
        ++progressShift_;
    progressBase_ = minimum;
    // The prompt is saved only by the first Begin of a pass, so a second Begin before End still
    // brings back the original prompt.
    if (!inProgress_)
        promptBefore_ = prompt_->text();
    inProgress_ = true;
    if (!text.isEmpty())
        prompt_->setText(text);
    // A pass over a few new calls ends at once: showing the bar would only cost a layout.
    if (maximum - minimum < kProgressThreshold)
        return;
    // The bar counts from 0 in shifted units. StepProgress maps values with the same base and
    // shift.
    progress_->setRange(0, static_cast<int>((maximum - minimum) >> progressShift_));
    progress_->setValue(0);
    progress_->show();
}

void CMyStatusBar::StepProgress(qint64 value) {
    // A pass too short to show the bar ignores its steps.
    if (progress_->isHidden())
        return;
    // For example, with base 0 and shift 2, the value 4,000,000,000 sets the bar to 1,000,000,000.
    progress_->setValue(static_cast<int>((value - progressBase_) >> progressShift_));
}

void CMyStatusBar::EndProgress() {
    if (!progress_->isHidden())
        progress_->hide();
    // The prompt is restored only while a pass is open, so an End with no Begin before it leaves
    // the prompt alone.
    if (inProgress_) {
        inProgress_ = false;
        prompt_->setText(promptBefore_);
    }
}

}  // namespace varlo
