// MqttCallOutput: the MQTT output as one more consumer of the records the monitor shows.
// Each shown record is published once, as its JSON object with the station's name, in the
// order the monitor shows them: a rebuild of the monitor (new filter, Update, Open) shows
// records again, and those already behind the output are not sent twice. The document's
// shown-record hook calls it on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "msg.h"

namespace varlo {

class MqttPublisher;

class MqttCallOutput {
  public:
    // `publisher` must outlive the output.
    MqttCallOutput(MqttPublisher& publisher, std::string station);

    // Records before `position` are taken as done: the output starts with what the monitor
    // shows from now on (enabling the output does not publish the list already shown).
    void StartAt(uint64_t position) { next_ = position; }

    // A record the dispatch shows, at its absolute list position. `timeMs` is its reception
    // time in milliseconds. False when it was not handed on (already published, or dropped
    // by a full queue, which the publisher counts).
    bool RecordShown(uint64_t position, const CMsg& record, const std::string& alias,
                     int64_t timeMs);

    uint64_t NextPosition() const { return next_; }

  private:
    MqttPublisher& publisher_;
    std::string station_;
    uint64_t next_ = 0;
};

}  // namespace varlo
