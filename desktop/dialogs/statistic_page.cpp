// Statistic page.
#include "statistic_page.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cstdint>

#include "file_starter.h"
#include "qt_texts.h"
#include "tamsa_doc.h"

namespace varlo {

namespace {
constexpr int kDialog = 171;
}

// Returns false when nothing was received and leaves `percent` unchanged. The integer division
// truncates. For example, 7 received and 2 incorrect give 200/7 = 28, so the rate is 72.
bool SuccessRate(int received, int incorrect, int& percent) {
    if (received == 0)
        return false;
    // Wider than 32 bits so that very long runs cannot overflow; same result otherwise.
    percent = static_cast<int>(100 - (static_cast<int64_t>(incorrect) * 100) / received);
    return true;
}

CStatistic::CStatistic(const SheetContext& context, QWidget* parent)
    : CPropertyPage(res::TrDialog(kDialog, "caption"), parent), context_(context) {
    // One form, so that every figure stands in the same column.
    auto* form = new QFormLayout;
    // Adds a caption and value row to the form and returns the value label, which the mouse can
    // select.
    auto row = [this, form](const char* key) {
        auto* value = new QLabel(this);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setMinimumWidth(60);
        form->addRow(new QLabel(res::TrDialog(kDialog, key), this), value);
        return value;
    };
    received_ = row("label.received");
    incorrect_ = row("label.incorrect");
    rate_ = row("label.rate");
    overruns_ = row("label.overruns");
    droppedStarts_ = row("label.dropped");
    auto* mqtt = new QLabel(res::TrDialog(kDialog, "label.mqtt"), this);
    // The extra top margin sets the MQTT counters apart from the decoder figures.
    mqtt->setContentsMargins(0, 8, 0, 0);
    form->addRow(mqtt);
    mqttPublished_ = row("label.mqtt.published");
    mqttWaiting_ = row("label.mqtt.waiting");
    mqttDropped_ = row("label.mqtt.dropped");
    mqttLost_ = row("label.mqtt.lost");
    mqttReport_ = row("label.mqtt.report");
    mqttReport_->setWordWrap(true);
    // A report is text from the network and the broker: never markup.
    mqttReport_->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch(1);
}

// The page only displays figures, so there is nothing to exchange and it never refuses.
bool CStatistic::DoDataExchange(bool) {
    return true;
}

// The figures are a snapshot taken each time the tab becomes active. They do not update while the
// page stays open.
void CStatistic::OnSetActive() {
    Recompute();
}

void CStatistic::Recompute() {
    const CEngine& engine = context_.doc->Engine();
    const int received = static_cast<int>(engine.receivedCount);
    const int incorrect = static_cast<int>(engine.incorrectCount);
    received_->setText(QString::number(received));
    incorrect_->setText(QString::number(incorrect));
    int percent = 0;
    // With nothing received, the rate label keeps whatever text it had before, which is empty the
    // first time.
    if (SuccessRate(received, incorrect, percent))
        rate_->setText(QStringLiteral("%1%").arg(percent));
    // Missing callbacks and a null starter show zero. A missing MQTT callback shows all zeros and
    // the no-report text.
    const unsigned overruns = context_.overrunCount ? context_.overrunCount() : 0u;
    overruns_->setText(QString::number(overruns));
    const FileStarter* starter = context_.doc->Starter();
    droppedStarts_->setText(QString::number(starter ? starter->DroppedStarts() : 0));
    const MqttStatistic mqtt = context_.mqttStatistic ? context_.mqttStatistic() : MqttStatistic{};
    mqttPublished_->setText(QString::number(mqtt.published));
    mqttWaiting_->setText(QString::number(mqtt.waiting));
    mqttDropped_->setText(QString::number(mqtt.dropped));
    mqttLost_->setText(QString::number(mqtt.lost));
    mqttReport_->setText(mqtt.report.empty() ? res::TrDialog(kDialog, "mqtt.noreport")
                                             : QString::fromStdString(mqtt.report));
}

}  // namespace varlo
