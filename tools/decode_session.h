// One run of varlo-decode: the document (settings, list, dispatch, aliases) with its
// receivers, fed from a recording, a list file, a capture device or a serial port, printing
// every record the dispatch shows. Main thread; needs a QCoreApplication.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "character_table.h"
#include "decode_options.h"
#include "record_output.h"

namespace varlo {

class CTamsaDoc;
class HealthReporter;
class MonitorRuntime;
class SampleReceiver;
class SoundSampleReceiver;
class SdrDecoders;
class SdrReceiver;
struct SdrReceiverConfig;

// Exit status of a run whose live input went away (a closed pipe of raw samples, a capture
// device that stopped delivering); 1 is bad input, 2 bad usage.
inline constexpr int kExitInputEnded = 3;

// --list-sdr: the SoapySDR devices, one "args<TAB>label" line each (sdr_live.cpp).
int ListSdrDevicesToStdout();

class DecodeSession {
  public:
    // `stop` is set by the signal handler; every loop of the session watches it. The session
    // sets it too when its standard output has been closed by the reader (a broken pipe).
    DecodeSession(const DecodeOptions& options, std::atomic<bool>& stop);
    ~DecodeSession();

    // Runs to the end and returns the exit status: 0 done or stopped by a signal, 1 bad
    // input, a failed device or a failed write to standard output, 2 a password file that
    // gives no password, kExitInputEnded when a live input went away.
    int Run();

    // Called once start-up is over: the settings and every file read before the input (and
    // a --load list) are read. Until then a stop signal has nothing worth finishing.
    void SetStartedCallback(std::function<void()> started) { started_ = std::move(started); }

  private:
    bool SetUp();
    // Files named by options or settings that cannot be read are said at once.
    bool CheckNamedFiles();
    // Every pattern of an active filter must compile.
    bool CheckFilter();
    bool DecodeRecording();
    bool LoadList();
    bool CaptureLive();
    bool ReceiveSerial();
    // The SDR input (iq_session.cpp): an IQ recording, a live SoapySDR device.
    bool DecodeIq();
    bool ReceiveSdr();
    // The receiver's configuration from the options; sets the channels' labels. False
    // (reported) when the channels do not fit the tuned band.
    bool PrepareSdrConfig(double sampleRate, double center, SdrReceiverConfig& config);
    void ReportFrequencyError(const SdrReceiver& receiver);
    // The label of SDR channel `c`: as given, else its frequency in MHz.
    std::string SdrChannelLabel(size_t c) const;
    // --diagnose with SDR input: a reporter per channel, from its decoders (none without
    // --diagnose); with a live device each reports every few seconds.
    std::vector<std::unique_ptr<HealthReporter>> SdrHealthReporters(const SdrDecoders& decoders,
                                                                    bool live);
    // The receiver of a recording: the sound decoders, or the serial path (--via-serial).
    bool MakeReceiver(int channels);
    std::string DriverDetail();
    // Reports each bad line of the character table at `path`; stops at the first with
    // --on-format-error stop.
    CharacterTable::FormatErrorQuestion TableQuestion(const std::string& path) const;
    void PrintShown(const CMsg& record, const std::string& alias);
    void ReportMessage(int id);
    // The first line of a password file: the remote access password (kept as a hash) and
    // the broker password (kept as it is). A file that gives none is refused.
    bool ReadPasswordFile(const std::string& path);
    void WarnWhenOpen();
    bool ReadMqttPasswordFile(const std::string& path);
    // Reports a password file that cannot be used as a usage error, naming the file.
    bool RefuseSecretFile(const std::string& path, const std::string& why);
    int64_t RecordMs(const CMsg& record) const;
    // Lets the remote server work while a recording is read.
    void ServeEvents();
    // Runs the event loop until a stop, or until `ended` (when given) says the input is gone.
    void ServeUntilStopped(const std::function<bool()>& ended = {});
    int64_t StampMs();
    void Finish();
    // With --diagnose: the reporter for the input about to be read.
    void StartHealthReports(bool live);
    void Fail(const std::string& message);
    // A failure of the input: the run's list is then not saved over the file named by --list.
    void FailInput(const std::string& message);

    const DecodeOptions& options_;
    std::atomic<bool>& stop_;
    OutputOptions output_;
    std::unique_ptr<CTamsaDoc> doc_;
    std::unique_ptr<MonitorRuntime> runtime_;
    std::unique_ptr<SampleReceiver> receiver_;
    std::unique_ptr<HealthReporter> health_;        // with --diagnose
    bool healthLive_ = false;                       // ... reporting every few seconds
    SoundSampleReceiver* soundReceiver_ = nullptr;  // the input's clock, when it is sound
    int inputPeak_ = 0;                             // largest sample magnitude of the recording
    uint64_t framesFed_ = 0;  // frames handed to the receiver (the serial path's clock)
    int64_t lastStampMs_ = 0;
    bool failed_ = false;
    bool inputFailed_ = false;
    bool usageFailed_ = false;   // a mistake in what the user gave: exit status 2
    bool inputEnded_ = false;    // a live input went away: the pipe closed, the device failed
    bool outputFailed_ = false;  // standard output refused a write; later calls go to the list
    std::function<void()> started_;
};

}  // namespace varlo
