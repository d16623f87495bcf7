// The SDR receiver's set-up made from the settings: the device (argument string, rate,
// tuning, gain, bias-tee) and the channels that are switched on, with their labels. Pure
// functions; the Hardware page checks with them what the runtime will use.
#pragma once

#include <string>
#include <vector>

#include "sdr_receiver.h"
#include "settings.h"
#include "soapy_source.h"

namespace varlo {

struct SdrSetup {
    SdrDeviceSettings device;    // rate and centre as the receiver uses them
    SdrReceiverConfig receiver;  // one frequency per channel switched on
    std::vector<std::string> labels;
    bool operator==(const SdrSetup& o) const;
};

// False with `error` in plain words: a rate, centre, ppm or frequency that cannot be read,
// a label that cannot be used, no channel switched on, or a set of channels the tuned band
// cannot hold (the receiver's own check). `ignoreBand`: the tuning comes from elsewhere (a
// recording), so the band check waits until it is known.
bool MakeSdrSetup(const SdrValues& values, SdrSetup& setup, std::string& error,
                  bool ignoreBand = false);

// The text of a ppm correction as it is stored: "12.5", "-3.0".
std::string PpmText(double ppm);

}  // namespace varlo
