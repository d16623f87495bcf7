// A SoapySDR device module for the tests ("driver=varlotest"): it streams a cu8 IQ file at
// its sample rate in real time (or `speed` times faster) and can be told to fail:
// fail=overflow@N (one overflow after N samples), fail=timeout@N (a one-second stall after
// N samples), fail=unplug@N (gone after N samples: stream errors, and no longer found).
// At the end of the file it goes away as an unplugged device does. Settings applied are
// written, one per line, to the file named by log=. Loaded through SOAPY_SDR_PLUGIN_PATH.
#include <SoapySDR/Errors.h>
#include <SoapySDR/Formats.h>

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Registry.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Returns an empty string for an absent key, and callers treat empty as unset.
std::string Arg(const SoapySDR::Kwargs& args, const std::string& key) {
    const auto it = args.find(key);
    return it == args.end() ? std::string() : it->second;
}

class TestDevice : public SoapySDR::Device {
  public:
    // Without a file= that opens, the constructor throws and the device is not made. speed
    // defaults to 1. fail= is parsed only when it holds '@': "timeout@500000" gives kind "timeout"
    // and count 500000. stod and stoull throw on text that is not a number.
    explicit TestDevice(const SoapySDR::Kwargs& args)
        : path_(Arg(args, "file")), log_(Arg(args, "log")) {
        if (path_.empty())
            throw std::runtime_error("varlotest: file= is required");
        file_ = std::fopen(path_.c_str(), "rb");
        if (file_ == nullptr)
            throw std::runtime_error("varlotest: cannot open " + path_);
        const std::string speed = Arg(args, "speed");
        speed_ = speed.empty() ? 1.0 : std::stod(speed);
        const std::string fail = Arg(args, "fail");
        const size_t at = fail.find('@');
        if (at != std::string::npos) {
            failKind_ = fail.substr(0, at);
            failAt_ = std::stoull(fail.substr(at + 1));
        }
    }
    ~TestDevice() override {
        if (file_)
            std::fclose(file_);
    }

    std::string getDriverKey() const override { return "varlotest"; }
    std::string getHardwareKey() const override { return "varlotest"; }
    size_t getNumChannels(const int) const override { return 1; }
    // CF32 is the only format offered although the file holds cu8; readStream does the conversion.
    std::vector<std::string> getStreamFormats(const int, const size_t) const override {
        return {SOAPY_SDR_CF32};
    }
    std::string getNativeStreamFormat(const int, const size_t, double& fullScale) const override {
        fullScale = 1;
        return SOAPY_SDR_CF32;
    }
    // Each setting the caller applies is appended to the log= file, which the tests read back.
    void setSampleRate(const int, const size_t, const double rate) override {
        rate_ = rate;
        Log("rate " + std::to_string(static_cast<long long>(rate)));
    }
    double getSampleRate(const int, const size_t) const override { return rate_; }
    void setFrequency(const int, const size_t, const double f, const SoapySDR::Kwargs&) override {
        frequency_ = f;
        Log("frequency " + std::to_string(static_cast<long long>(f)));
    }
    double getFrequency(const int, const size_t) const override { return frequency_; }
    bool hasGainMode(const int, const size_t) const override { return true; }
    void setGainMode(const int, const size_t, const bool automatic) override {
        Log(std::string("gain mode ") + (automatic ? "auto" : "manual"));
    }
    void setGain(const int, const size_t, const double value) override {
        Log("gain " + std::to_string(static_cast<int>(value)));
    }
    // Advertises one boolean setting, biastee, and writeSetting logs any key it receives.
    SoapySDR::ArgInfoList getSettingInfo() const override {
        SoapySDR::ArgInfo bias;
        bias.key = "biastee";
        bias.type = SoapySDR::ArgInfo::BOOL;
        return {bias};
    }
    void writeSetting(const std::string& key, const std::string& value) override {
        Log(key + " " + value);
    }

    // The device keeps all stream state itself, so its own pointer serves as the stream handle,
    // and closing or deactivating has nothing to do.
    SoapySDR::Stream* setupStream(const int, const std::string& format, const std::vector<size_t>&,
                                  const SoapySDR::Kwargs&) override {
        if (format != SOAPY_SDR_CF32)
            throw std::runtime_error("varlotest: only CF32");
        return reinterpret_cast<SoapySDR::Stream*>(this);
    }
    void closeStream(SoapySDR::Stream*) override {}
    // Pacing counts the samples due from this moment.
    int activateStream(SoapySDR::Stream*, const int, const long long, const size_t) override {
        start_ = Clock::now();
        return 0;
    }
    int deactivateStream(SoapySDR::Stream*, const int, const long long) override { return 0; }

    // Failures are checked before reading. overflow and timeout fire once because failKind_ is
    // then cleared, while unplug sets gone_, after which every call returns a stream error.
    // Samples due are elapsed time × rate × speed: 0.5 s at 250000 Hz with speed 2 makes 250000
    // due, less those already delivered.
    int readStream(SoapySDR::Stream*, void* const* buffs, const size_t numElems, int& flags,
                   long long&, const long timeoutUs) override {
        flags = 0;
        if (gone_)
            return SOAPY_SDR_STREAM_ERROR;
        if (failKind_ == "overflow" && delivered_ >= failAt_) {
            failKind_.clear();
            return SOAPY_SDR_OVERFLOW;
        }
        if (failKind_ == "timeout" && delivered_ >= failAt_) {
            failKind_.clear();
            stallUntil_ = Clock::now() + std::chrono::seconds(1);
        }
        if (failKind_ == "unplug" && delivered_ >= failAt_) {
            gone_ = true;
            return SOAPY_SDR_STREAM_ERROR;
        }
        const auto deadline = Clock::now() + std::chrono::microseconds(timeoutUs);
        size_t available = 0;
        while (true) {
            const auto now = Clock::now();
            const double elapsed = std::chrono::duration<double>(now - start_).count();
            const auto due = static_cast<uint64_t>(elapsed * rate_ * speed_);
            // During a stall nothing counts as available, so reads return SOAPY_SDR_TIMEOUT for
            // that second.
            available = now < stallUntil_ ? 0 : (due > delivered_ ? due - delivered_ : 0);
            if (available > 0 || now >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (available == 0)
            return SOAPY_SDR_TIMEOUT;
        size_t n = std::min(available, numElems);
        // An unplug read is cut short at exactly failAt_ samples, so the next call meets the
        // unplug check with delivered_ equal to failAt_.
        if (failKind_ == "unplug" && delivered_ + n > failAt_)
            n = failAt_ - delivered_;
        bytes_.resize(2 * n);
        // fread counts whole two-byte samples, so a short read near the end of the file delivers
        // fewer samples, and a lone trailing byte is never used.
        n = std::fread(bytes_.data(), 2, n, file_);
        if (n == 0) {
            gone_ = true;  // the end of the recording: the device goes away
            return SOAPY_SDR_STREAM_ERROR;
        }
        auto* out = static_cast<float*>(buffs[0]);
        // Maps bytes 0…255 onto −1…+1 around 127.5: 0 gives −1, 255 gives +1, and 128 gives about
        // 0.0039.
        for (size_t i = 0; i < 2 * n; ++i)
            out[i] = (bytes_[i] - 127.5f) / 127.5f;
        delivered_ += n;
        return static_cast<int>(n);
    }

  private:
    // The log file is reopened for append on each line, and nothing is written when log= is
    // absent.
    void Log(const std::string& line) {
        if (!log_.empty())
            std::ofstream(log_, std::ios::app) << line << "\n";
    }

    std::string path_;
    std::string log_;
    FILE* file_ = nullptr;
    double speed_ = 1;
    std::string failKind_;
    uint64_t failAt_ = 0;
    // Used for pacing until setSampleRate is called.
    double rate_ = 250000;
    double frequency_ = 0;
    Clock::time_point start_;
    Clock::time_point stallUntil_;
    uint64_t delivered_ = 0;
    bool gone_ = false;
    std::vector<uint8_t> bytes_;
};

// An empty driver= matches as well as "varlotest". The caller's arguments are returned with a
// fixed driver, serial and label added.
SoapySDR::KwargsList Find(const SoapySDR::Kwargs& args) {
    const std::string driver = Arg(args, "driver");
    if (!driver.empty() && driver != "varlotest")
        return {};
    // A device "unplugged" by removing its file is not found any more.
    const std::string file = Arg(args, "file");
    if (!file.empty()) {
        if (FILE* f = std::fopen(file.c_str(), "rb"))
            std::fclose(f);
        else
            return {};
    }
    SoapySDR::Kwargs found = args;
    found["driver"] = "varlotest";
    found["serial"] = "VT0001";
    found["label"] = "Varlo test device";
    return {found};
}

SoapySDR::Device* Make(const SoapySDR::Kwargs& args) {
    return new TestDevice(args);
}

// Constructing this static object registers the module with SoapySDR when the library is loaded.
const SoapySDR::Registry kRegistry("varlotest", &Find, &Make, SOAPY_SDR_ABI_VERSION);

}  // namespace
