// The monitor's SDR input: a device through SoapySDR, or an IQ recording replayed in real
// time, read and decoded on a thread of its own (one engine per channel, all rates). Calls
// leave in batches through the deliver function, on that thread; the owner hands them to
// the main thread. A device that cannot be opened or goes away is tried again every two
// seconds, so one plugged back in is reopened by itself. No Qt.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decoder_health.h"
#include "engine.h"
#include "iq_file.h"
#include "sdr_receiver.h"
#include "sdr_setup.h"
#include "signal_tap.h"

namespace varlo {

class BandTap;

class SdrInput {
  public:
    enum class State {
        kOff,
        kRunning,
        kFailed,  // could not be opened or set up; `detail` says why (a device is retried)
        kLost,    // the device went away while running; it is retried
        kEnded,   // the recording was read to its end
    };
    struct Status {
        State state = State::kOff;
        std::string detail;  // why it failed or was lost
        std::string source;  // the device's argument string, or the recording's path
        bool replay = false;
        double center = 0;  // tuned, Hz
        double rate = 0;    // samples per second
        std::vector<double> frequencies;
        std::vector<std::string> labels;
        SdrFrequencyError error;             // the tuner's error as measured
        std::vector<double> offsets;         // per channel, Hz from its frequency
        std::vector<bool> carriers;          // per channel: follows a carrier now
        uint64_t overflows = 0;              // times the device dropped samples
        std::vector<HealthSnapshot> health;  // per channel: what its decoders hear
        uint64_t run = 0;  // counts each (re)opening: the decoders' counters start anew
    };
    // Called on the input's thread with the calls of a stretch of input and the counts of
    // calls received and codewords rejected since the last batch.
    using DeliverFn =
        std::function<void(std::vector<CMsg>&& calls, uint32_t received, uint32_t incorrect)>;
    // Called on the input's thread when the state changes.
    using StateFn = std::function<void(const Status& status)>;

    SdrInput(DeliverFn deliver, StateFn state);
    ~SdrInput();
    SdrInput(const SdrInput&) = delete;
    SdrInput& operator=(const SdrInput&) = delete;

    // Starts decoding with `setup` and the decoding settings of `settings` (rates, sync
    // word, function bits, correction, character table; copied). With `replay` the
    // recording stands in for the device: its rate and centre replace the setup's. False
    // with `error` when the recording or the set-up with its tuning is refused; a device
    // that cannot be opened is not an error here (the state says it, and it is retried).
    bool Start(const SdrSetup& setup, const CEngine& settings, const IqFileOptions* replay,
               std::string& error);
    void Stop();
    bool Started() const { return thread_.joinable(); }
    // Decodes the recording as fast as it can be read (tests); default real time.
    void SetPaced(bool paced) { paced_ = paced; }

    Status GetStatus() const;
    // The spectrum of the tuned band while started (null when stopped); any thread reads it.
    std::shared_ptr<const BandTap> Spectrum() const;
    // The signal display's tap: from the next block on, channel `channel`'s demodulated signal
    // and bit clocks go to SignalTap() (its channel 0); -1 (the default) stops that, so the
    // decoding thread does no work for a hidden display. Any thread.
    void SetTapChannel(int channel) { tapChannel_.store(channel, std::memory_order_relaxed); }
    // Lives as long as this input; read it from any thread as SignalTap says.
    const SignalTap& Tap() const { return signalTap_; }

  private:
    class Collector;
    void Run();
    bool OpenDevice(class SoapySource& source, double& rate);
    void Decode(class SoapySource* source, IqFileReader* reader, double rate);
    void SetState(State state, const std::string& detail);
    void PublishFigures(const class SdrDecoders& decoders, uint64_t overflows);
    // Waits up to `ms`; true when stopped meanwhile.
    bool WaitStopped(int ms);

    DeliverFn deliver_;
    StateFn stateFn_;
    SdrSetup setup_;
    std::unique_ptr<CEngine> settings_;  // the decoding settings in force
    std::unique_ptr<IqFileReader> reader_;
    std::shared_ptr<BandTap> spectrum_;
    bool paced_ = true;
    std::thread thread_;
    std::mutex stopMutex_;
    std::condition_variable stopWake_;
    std::atomic<bool> stop_{false};
    mutable std::mutex statusMutex_;
    Status status_;
    std::vector<HealthSnapshot> healthScratch_;  // the input's thread's
    std::atomic<int> tapChannel_{-1};
    SignalTap signalTap_;  // written only by the input's thread
};

}  // namespace varlo
