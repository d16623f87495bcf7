// Settings to SDR set-up.
#include "sdr_setup.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "msg.h"
#include "sdr_units.h"

namespace varlo {
namespace {

// Empty text means 0 and is accepted. Otherwise the whole text must be a number: "1.5x" fails
// because end stops at 'x', and "abc" fails because end never moves. Infinities, NaN and
// magnitudes above 1000 are refused.
bool ParsePpm(const std::string& text, double& ppm) {
    if (text.empty()) {
        ppm = 0;
        return true;
    }
    char* end = nullptr;
    ppm = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && std::isfinite(ppm) && std::abs(ppm) <= 1000;
}

}  // namespace

bool SdrSetup::operator==(const SdrSetup& o) const {
    const SdrDeviceSettings& a = device;
    const SdrDeviceSettings& b = o.device;
    const SdrReceiverConfig& r = receiver;
    const SdrReceiverConfig& q = o.receiver;
    return a.args == b.args && a.rate == b.rate && a.center == b.center &&
           a.gainAuto == b.gainAuto && a.gain == b.gain && a.biasTee == b.biasTee &&
           r.sampleRate == q.sampleRate && r.center == q.center && r.frequencies == q.frequencies &&
           r.ppm == q.ppm && r.afc == q.afc && r.rateMask == q.rateMask && labels == o.labels;
}

// The checks run in this order: rate, ppm, each channel, centre, then the band. The first failure
// returns with its message, leaving setup partly filled.
bool MakeSdrSetup(const SdrValues& v, SdrSetup& setup, std::string& error, bool ignoreBand) {
    setup = SdrSetup{};
    SdrDeviceSettings& d = setup.device;
    SdrReceiverConfig& r = setup.receiver;
    d.args = v.device;
    if (!ParseFrequency(v.rate, d.rate)) {
        error = "the sample rate '" + v.rate + "' is no rate (Hz, or with k or M: 2.4M)";
        return false;
    }
    double ppm = 0;
    if (!ParsePpm(v.ppm, ppm)) {
        error = "the ppm correction '" + v.ppm + "' is no number between -1000 and 1000";
        return false;
    }
    for (int i = 0; i < SdrValues::kChannels; ++i) {
        const SdrChannelValues& c = v.ch[i];
        // Channels left empty or switched off are skipped and leave no gap, so receiver
        // frequencies and labels stay index-aligned.
        if (c.freq.empty() || c.on == 0)
            continue;
        double hz = 0;
        if (!ParseFrequency(c.freq, hz)) {
            // Error messages number channels from 1: a bad ch[2] is reported as channel 3.
            error = "channel " + std::to_string(i + 1) + ": '" + c.freq +
                    "' is no frequency (Hz, or with k or M: 439.9875M)";
            return false;
        }
        if (!c.label.empty() && !IsValidSourceLabel(c.label)) {
            error = "channel " + std::to_string(i + 1) + ": the label '" + c.label +
                    "' cannot be used (1 to 16 characters, no quote, backslash or tab)";
            return false;
        }
        r.frequencies.push_back(hz);
        setup.labels.push_back(c.label.empty() ? FrequencyLabel(hz) : c.label);
    }
    if (r.frequencies.empty()) {
        error = "no channel is switched on: enter a pager frequency";
        return false;
    }
    if (v.center.empty()) {
        // An empty centre is chosen from the channel frequencies.
        d.center = ChooseCenter(r.frequencies);
    } else if (!ParseFrequency(v.center, d.center)) {
        error = "the centre frequency '" + v.center + "' is no frequency";
        return false;
    }
    d.gainAuto = v.gainauto != 0;
    d.gain = v.gain;
    d.biasTee = v.biastee != 0;
    // The receiver uses the rate and centre parsed for the device.
    r.sampleRate = d.rate;
    r.center = d.center;
    r.ppm = ppm;
    r.afc = v.afc != 0;
    if (!ignoreBand) {
        const std::string problem = SdrReceiver::Check(r);
        if (!problem.empty()) {
            error = problem;
            return false;
        }
    }
    return true;
}

std::string PpmText(double ppm) {
    char buf[32];
    // Anything within ±0.05 prints as "0.0", so -0.04 does not show as "-0.0".
    std::snprintf(buf, sizeof buf, "%.1f", std::abs(ppm) < 0.05 ? 0.0 : ppm);
    return buf;
}

}  // namespace varlo
