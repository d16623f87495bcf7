// The JSON object of a call, one per line in varlo-decode's --json output and one per
// message of the MQTT output. Field order and spelling are fixed: consumers parse them.
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>

#include "msg.h"

namespace varlo {

// Whole seconds of a time in milliseconds, rounded down (also before 1970).
int64_t SecondsOfMs(int64_t ms);

// The JSON object of a call, without a line end. `timeMs` is the reception time in
// milliseconds since 1970 (the record's `time` carries whole seconds). A non-empty `station`
// adds a last field "station" naming the receiver.
std::string FormatRecordJson(const CMsg& msg, const std::string& alias, int64_t timeMs,
                             const std::string& station = {});

}  // namespace varlo
