// CMyStatusBar: the main window's status bar with its three panes (prompt or "Ready", the
// message counter, the uptime) and the uptime timer (every 30 s). UptimeText formats the
// elapsed time. Main thread only.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <cstdint>
#include <functional>

namespace varlo {

// "Uptime: %Hh %Mm" below one day, "Uptime: %Dd %Hh %Mm" from one day on (in the current
// language), hours and minutes with two digits.
QString UptimeText(int64_t elapsedSeconds);

class CMyStatusBar : public QStatusBar {
    Q_OBJECT

  public:
    explicit CMyStatusBar(QWidget* parent = nullptr);

    // Source of "now" in seconds (tests); the creation time is taken again from it.
    void SetClock(std::function<int64_t()> clock);

    // Pane 0 idle text, pane 1 (message counter), pane 2 (uptime).
    void SetPromptText(const QString& text);
    void SetCounterText(const QString& text);
    QString PromptText() const { return prompt_->text(); }
    QString CounterText() const { return counter_->text(); }
    QString UptimeText() const { return uptime_->text(); }

    // A progress bar beside the prompt while a list is built, loaded or saved (passes over
    // fewer than kProgressThreshold records show none).
    static constexpr qint64 kProgressThreshold = 1000;
    void BeginProgress(const QString& text, qint64 minimum, qint64 maximum);
    void StepProgress(qint64 value);
    void EndProgress();

    // One uptime tick (the timer calls it).
    void OnUptimeTick();
    void StopUptime() { uptimeTimer_.stop(); }

  private:
    QLabel* prompt_;
    QLabel* counter_;
    QLabel* uptime_;
    QProgressBar* progress_;
    QTimer uptimeTimer_;
    std::function<int64_t()> clock_;
    int64_t created_ = 0;
    qint64 progressBase_ = 0;
    int progressShift_ = 0;
};

}  // namespace varlo
