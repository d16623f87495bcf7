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

    // A pane about the input (such as "No receiver enabled"); hidden while the text is empty.
    void SetInputText(const QString& text);
    QString InputText() const { return input_->text(); }
    QLabel* InputPane() const { return input_; }
    // A pane with the MQTT output's state, its latest report as the tool tip; hidden while
    // the state is empty.
    void SetMqttText(const QString& state, const QString& report);
    QLabel* MqttPane() const { return mqtt_; }
    // The input pane was clicked (it opens the page where the inputs are switched on).
  signals:
    void inputClicked();

  public:
    // A pane "Stopped" while the monitor's output is stopped.
    void SetStopped(bool stopped);
    QLabel* StoppedPane() const { return stopped_; }

    // A progress bar inside the prompt pane while a list is built, loaded, saved or copied
    // (passes over fewer than kProgressThreshold records show none). `text` replaces the
    // prompt for the time of the pass (empty: the prompt stays); the prompt that was there
    // before comes back at the end.
    static constexpr qint64 kProgressThreshold = 1000;
    void BeginProgress(const QString& text, qint64 minimum, qint64 maximum);
    void StepProgress(qint64 value);
    void EndProgress();

    // One uptime tick (the timer calls it).
    void OnUptimeTick();
    void StopUptime() { uptimeTimer_.stop(); }

    QLabel* PromptPane() const { return prompt_; }
    QProgressBar* Progress() const { return progress_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLabel* prompt_;
    QLabel* counter_;
    QLabel* uptime_;
    QLabel* input_;
    QLabel* stopped_;
    QLabel* mqtt_;
    QProgressBar* progress_;
    QTimer uptimeTimer_;
    std::function<int64_t()> clock_;
    int64_t created_ = 0;
    qint64 progressBase_ = 0;
    int progressShift_ = 0;
    QString promptBefore_;
    bool inProgress_ = false;
};

}  // namespace varlo
