// A live SDR device through SoapySDR: enumeration, opening with rate, centre, gain and
// bias-tee, and reading complex float samples. Every SoapySDR device works (RTL-SDR through
// soapysdr-module-rtlsdr, Airspy, HackRF, remote, ...). The caller's thread reads; a device
// that stops delivering or reports a stream error is reported as lost.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace SoapySDR {
class Device;
class Stream;
}  // namespace SoapySDR

namespace varlo {

struct SdrDeviceInfo {
    std::string args;   // "driver=rtlsdr,serial=..." as --sdr takes it
    std::string label;  // what the module calls it
};

// The devices SoapySDR finds; `error` set when enumeration itself failed.
std::vector<SdrDeviceInfo> ListSdrDevices(std::string& error);

struct SdrDeviceSettings {
    std::string args;
    double rate = 2.4e6;
    double center = 0;
    bool gainAuto = true;
    double gain = 0;  // dB
    bool biasTee = false;
};

enum class SdrReadStatus { kSamples, kOverflow, kTimeout, kLost };

class SoapySource {
  public:
    SoapySource() = default;
    ~SoapySource();
    SoapySource(const SoapySource&) = delete;
    SoapySource& operator=(const SoapySource&) = delete;

    // False with `error` naming what failed (no such device, a setting it refuses).
    bool Open(const SdrDeviceSettings& settings, std::string& error);
    // Waits up to `timeoutUs` for samples. kSamples with `got` > 0; kOverflow: samples were
    // lost before these (read on); kTimeout: none came; kLost: the device is gone.
    SdrReadStatus Read(std::complex<float>* out, size_t n, size_t& got, long timeoutUs);
    void Close();
    double Rate() const { return rate_; }
    const std::string& LostReason() const { return lostReason_; }

  private:
    SoapySDR::Device* device_ = nullptr;
    SoapySDR::Stream* stream_ = nullptr;
    double rate_ = 0;
    std::string lostReason_;
};

}  // namespace varlo
