// SoapySDR calls. SoapySDR reports failures of make and of settings as exceptions; they are
// turned into error texts here and go no further.
#include "soapy_source.h"

#include <SoapySDR/Errors.h>
#include <SoapySDR/Formats.h>

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Logger.hpp>
#include <cmath>
#include <exception>

#include "sdr_units.h"

namespace varlo {
namespace {

// Joins the device's key=value pairs with commas in the map's key order, leaving out the label, so
// the text can be given back as device arguments to Open.
std::string ArgsText(const SoapySDR::Kwargs& args) {
    std::string text;
    for (const auto& [key, value] : args) {
        if (key == "label")
            continue;
        text += (text.empty() ? "" : ",") + key + "=" + value;
    }
    return text;
}

// SoapySDR's own log lines would mix into the calls on standard output's terminal; only
// errors are let through, to standard error.
void QuietLogger() {
    // The static flag sets the level only once per process, whichever of listing or opening comes
    // first.
    static bool done = false;
    if (!done) {
        SoapySDR::setLogLevel(SOAPY_SDR_ERROR);
        done = true;
    }
}

}  // namespace

// error is written only when enumeration throws; the list then holds whatever was gathered before
// the exception.
std::vector<SdrDeviceInfo> ListSdrDevices(std::string& error) {
    QuietLogger();
    std::vector<SdrDeviceInfo> list;
    try {
        for (const SoapySDR::Kwargs& args : SoapySDR::Device::enumerate()) {
            const auto label = args.find("label");
            list.push_back({ArgsText(args), label != args.end() ? label->second : ""});
        }
    } catch (const std::exception& e) {
        error = std::string("SoapySDR enumeration failed: ") + e.what();
    }
    return list;
}

SoapySource::~SoapySource() {
    Close();
}

bool SoapySource::Open(const SdrDeviceSettings& s, std::string& error) {
    QuietLogger();
    try {
        // Enumerating with the same arguments first lets an absent device be reported apart from
        // one that fails to open.
        if (SoapySDR::Device::enumerate(s.args).empty()) {
            error = "no SDR device matches '" + s.args + "' (see --list-sdr)";
            return false;
        }
        device_ = SoapySDR::Device::make(s.args);
    } catch (const std::exception& e) {
        error = "cannot open SDR device '" + s.args + "': " + e.what();
        device_ = nullptr;
        return false;
    }
    if (device_ == nullptr) {
        error = "cannot open SDR device '" + s.args + "'";
        return false;
    }
    // Settings go in order: rate, the rate actually taken, frequency, gain, bias-tee, then a CF32
    // stream matching std::complex<float> buffers; every failure after make goes through Close so
    // the device is released.
    try {
        device_->setSampleRate(SOAPY_SDR_RX, 0, s.rate);
        rate_ = device_->getSampleRate(SOAPY_SDR_RX, 0);
        device_->setFrequency(SOAPY_SDR_RX, 0, s.center);
        // Automatic gain is used only if the device has a gain mode; asking for it on a device
        // without one leaves the gain untouched.
        if (s.gainAuto && device_->hasGainMode(SOAPY_SDR_RX, 0)) {
            device_->setGainMode(SOAPY_SDR_RX, 0, true);
        } else {
            if (device_->hasGainMode(SOAPY_SDR_RX, 0))
                device_->setGainMode(SOAPY_SDR_RX, 0, false);
            if (!s.gainAuto)
                device_->setGain(SOAPY_SDR_RX, 0, s.gain);
        }
        if (s.biasTee) {
            bool has = false;
            // The bias-tee is switched on only through a setting the device lists under that key;
            // otherwise opening fails instead of running without it.
            for (const SoapySDR::ArgInfo& info : device_->getSettingInfo())
                has = has || info.key == "biastee";
            if (!has) {
                error = "the SDR device '" + s.args + "' has no bias-tee";
                Close();
                return false;
            }
            device_->writeSetting("biastee", "true");
        }
        stream_ = device_->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CF32);
        if (stream_ == nullptr || device_->activateStream(stream_) != 0) {
            error = "the SDR device '" + s.args + "' does not start streaming";
            Close();
            return false;
        }
    } catch (const std::exception& e) {
        error = "SDR device '" + s.args + "': " + e.what();
        Close();
        return false;
    }
    // The rate must be within 1 % of the request: 1.024 MHz accepts 1013760 to 1034240 Hz; a NaN
    // or zero rate fails too.
    if (!(rate_ > 0) || std::fabs(rate_ - s.rate) > 0.01 * s.rate) {
        error = "the SDR device '" + s.args + "' runs at " + FrequencyText(rate_) + ", not " +
                FrequencyText(s.rate);
        Close();
        return false;
    }
    return true;
}

// got stays zero unless samples arrived. A positive result is the sample count; zero and a timeout
// give kTimeout; overflow gives kOverflow; any other error gives kLost with lostReason_ set, while
// a closed stream gives kLost without it.
SdrReadStatus SoapySource::Read(std::complex<float>* out, size_t n, size_t& got, long timeoutUs) {
    got = 0;
    if (stream_ == nullptr)
        return SdrReadStatus::kLost;
    void* buffers[] = {out};
    int flags = 0;
    long long timeNs = 0;
    int result = 0;
    try {
        result = device_->readStream(stream_, buffers, n, flags, timeNs, timeoutUs);
    } catch (const std::exception& e) {
        lostReason_ = e.what();
        return SdrReadStatus::kLost;
    }
    if (result > 0) {
        got = static_cast<size_t>(result);
        return SdrReadStatus::kSamples;
    }
    if (result == 0 || result == SOAPY_SDR_TIMEOUT)
        return SdrReadStatus::kTimeout;
    if (result == SOAPY_SDR_OVERFLOW)
        return SdrReadStatus::kOverflow;
    lostReason_ = SoapySDR_errToStr(result);
    return SdrReadStatus::kLost;
}

// Does nothing once closed, so both the destructor and Open's failure paths can call it; the
// stream is deactivated and closed before the device is unmade, and both pointers are cleared even
// if this throws.
void SoapySource::Close() {
    if (device_ == nullptr)
        return;
    try {
        if (stream_) {
            device_->deactivateStream(stream_);
            device_->closeStream(stream_);
        }
        SoapySDR::Device::unmake(device_);
    } catch (const std::exception&) {
        // A device that went away may refuse to be shut down; it is released all the same.
    }
    stream_ = nullptr;
    device_ = nullptr;
}

}  // namespace varlo
