// CStatistic: the Statistic page of the POCSAG sheet: received and incorrect messages, the
// decoder success rate, the capture overruns, the programs and sounds not started because too
// many ran, and the MQTT output's counters; recomputed whenever the page is shown.
// Main thread of the desktop program.
#pragma once

#include "property_sheet.h"
#include "sheet_context.h"

class QLabel;

namespace varlo {

// 100 - incorrect * 100 / received in 32-bit integers with truncation; false while nothing
// was received (the shown rate then stays as it was).
bool SuccessRate(int received, int incorrect, int& percent);

class CStatistic : public CPropertyPage {
    Q_OBJECT

  public:
    explicit CStatistic(const SheetContext& context, QWidget* parent = nullptr);

    bool DoDataExchange(bool save) override;
    void OnSetActive() override;

    QLabel* Received() const { return received_; }
    QLabel* Incorrect() const { return incorrect_; }
    QLabel* Rate() const { return rate_; }
    QLabel* Overruns() const { return overruns_; }
    QLabel* DroppedStarts() const { return droppedStarts_; }
    QLabel* MqttPublished() const { return mqttPublished_; }
    QLabel* MqttWaiting() const { return mqttWaiting_; }
    QLabel* MqttDropped() const { return mqttDropped_; }
    QLabel* MqttLost() const { return mqttLost_; }
    QLabel* MqttReport() const { return mqttReport_; }

  private:
    void Recompute();

    SheetContext context_;
    QLabel* received_ = nullptr;
    QLabel* incorrect_ = nullptr;
    QLabel* rate_ = nullptr;
    QLabel* overruns_ = nullptr;
    QLabel* droppedStarts_ = nullptr;
    QLabel* mqttPublished_ = nullptr;
    QLabel* mqttWaiting_ = nullptr;
    QLabel* mqttDropped_ = nullptr;
    QLabel* mqttLost_ = nullptr;
    QLabel* mqttReport_ = nullptr;
};

}  // namespace varlo
