// Shown records to JSON messages, each once.
#include "mqtt_call_output.h"

#include "mqtt_publisher.h"
#include "record_json.h"

namespace varlo {

MqttCallOutput::MqttCallOutput(MqttPublisher& publisher, std::string station)
    : publisher_(publisher), station_(std::move(station)) {}

bool MqttCallOutput::RecordShown(uint64_t position, const CMsg& record, const std::string& alias,
                                 int64_t timeMs) {
    // Positions only grow (a list emptied and refilled continues beyond the old ones), so
    // one mark tells a record shown again by a rebuild from a new one.
    if (position < next_)
        return false;
    next_ = position + 1;
    return publisher_.Publish(FormatRecordJson(record, alias, timeMs, station_));
}

}  // namespace varlo
