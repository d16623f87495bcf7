// Wording of the MQTT output's reports from the string table.
#include "mqtt_report_text.h"

#include "qt_texts.h"

namespace varlo {

QString MqttReportLine(const MqttReport& r) {
    using Kind = MqttReport::Kind;
    // The starting value only keeps id set; each of the kinds listed below picks its own string in
    // the switch.
    int id = res::kStrMqttConnected;
    switch (r.kind) {
        case Kind::kConnected:
            id = res::kStrMqttConnected;
            break;
        case Kind::kUnreachable:
            id = res::kStrMqttUnreachable;
            break;
        case Kind::kLost:
            id = res::kStrMqttLost;
            break;
        case Kind::kRefused:
            id = res::kStrMqttRefused;
            break;
        case Kind::kQueueFull:
            id = res::kStrMqttQueueFull;
            break;
        case Kind::kDroppedWhileFull:
            id = res::kStrMqttDroppedWhileFull;
            break;
        case Kind::kNotQueued:
            id = res::kStrMqttNotQueued;
            break;
        case Kind::kNotPublished:
            id = res::kStrMqttNotPublished;
            break;
        case Kind::kOff:
            id = res::kStrMqttOff;
            break;
    }
    // Counted kinds put the number in r.count into the text; every other kind puts r.detail there
    // instead.
    const bool counted = r.kind == Kind::kQueueFull || r.kind == Kind::kDroppedWhileFull ||
                         r.kind == Kind::kNotPublished;
    // Broker kinds take two arguments, r.where as %1 and the detail as %2; the others take only
    // the detail as %1.
    const bool atBroker = r.kind == Kind::kConnected || r.kind == Kind::kUnreachable ||
                          r.kind == Kind::kLost || r.kind == Kind::kRefused;
    // For example, a kQueueFull report with count 42 fills the text with "42", whatever r.detail
    // holds.
    const QString detail = counted ? QString::number(r.count) : QString::fromStdString(r.detail);
    // One pass over the text: a detail holding "%1" stays as it is.
    QString text = atBroker ? res::Tr(id).arg(QString::fromStdString(r.where), detail)
                            : res::Tr(id).arg(detail);
    // The hint is appended after arg() has run, so any % in the hint's own text is left as it is.
    if (r.hint == MqttReport::Hint::kWantsLogin)
        text += res::Tr(res::kStrMqttWantsLogin);
    else if (r.hint == MqttReport::Hint::kCheckLogin)
        text += res::Tr(res::kStrMqttCheckLogin);
    return text;
}

// Unreachable and Lost share one pane text. The three event kinds fall through to the empty
// return, so SetMqttText keeps the pane's earlier state and only its tool tip changes.
QString MqttPaneText(const MqttReport& r) {
    using Kind = MqttReport::Kind;
    switch (r.kind) {
        case Kind::kConnected:
            return res::Tr(res::kStrMqttPaneConnected);
        case Kind::kUnreachable:
        case Kind::kLost:
            return res::Tr(res::kStrMqttPaneNoBroker);
        case Kind::kRefused:
            return res::Tr(res::kStrMqttPaneRefused);
        case Kind::kQueueFull:
            return res::Tr(res::kStrMqttPaneQueueFull);
        case Kind::kOff:
            return res::Tr(res::kStrMqttPaneOff);
        case Kind::kDroppedWhileFull:
        case Kind::kNotQueued:
        case Kind::kNotPublished:
            break;
    }
    return {};
}

}  // namespace varlo
