// The MQTT output's reports in the user's language: the whole line (Statistic page, the
// status pane's tool tip) and the short state the status pane shows. Main thread of the
// desktop program.
#pragma once

#include <QString>

#include "mqtt_report.h"

namespace varlo {

QString MqttReportLine(const MqttReport& report);
// "MQTT: connected", "MQTT: no broker", ...; empty for reports that tell of an event rather
// than a state (calls dropped or lost, a call not queued): the pane keeps its state then.
QString MqttPaneText(const MqttReport& report);

}  // namespace varlo
