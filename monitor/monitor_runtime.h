// MonitorRuntime: the document with its receivers and outputs plugged in. Owns the sound
// capture (ALSA, or a fixed device list), the serial receiver with its driver, the remote
// access server and the MQTT output, and connects them to the document's hooks
// (ApplySettings, shown records, the tick's serial poll, statistics reset, start-up and
// shutdown). The desktop
// program and the command-line monitor both build one. Every member runs on the main thread.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "alsa_capture_device.h"
#include "kvx_client.h"
#include "mqtt_call_output.h"
#include "mqtt_publisher.h"
#include "remote_server.h"
#include "remote_source.h"
#include "sdr_input.h"
#include "serial_receiver.h"
#include "sound_capture.h"
#include "tamsa_doc.h"

namespace varlo {

class MonitorRuntime {
  public:
    // Shows a message by string id (33471 and the others the parts report).
    using MessageFn = std::function<void(int stringId)>;

    // `devices` empty: the capture devices ALSA offers; otherwise exactly these.
    MonitorRuntime(CTamsaDoc& doc, MessageFn message, std::vector<CaptureDeviceInfo> devices = {});
    // Another capture system in place of ALSA (a recording standing in for the sound card).
    MonitorRuntime(CTamsaDoc& doc, MessageFn message, std::unique_ptr<varlo::CaptureSystem> system);
    ~MonitorRuntime();

    MonitorRuntime(const MonitorRuntime&) = delete;
    MonitorRuntime& operator=(const MonitorRuntime&) = delete;

    CSoundCapture& Capture() { return *capture_; }
    // The ALSA devices; only for a runtime built on ALSA.
    AlsaCaptureSystem& CaptureSystem() { return *alsa_; }
    CRemoteServer& RemoteServer() { return *remote_; }
    CKvxClient& Driver() { return driver_; }
    CSerialReceiver& SerialReceiver() { return *serial_; }

    // Brings the remote server and the MQTT output in line with their settings after the
    // Options page changed them (no save, no other receiver touched). The server stops when
    // remote access is switched off (its connections end), starts when it is switched on and
    // listens anew when the port changed; a changed password ends the connections logged in
    // with the old one. Unchanged settings leave the listener and its clients alone.
    void ApplyNetworkSettings();

    // --- MQTT output (settings `mqtt*`) ----------------------------------------------
    // Its connection and counters (published, dropped, waiting) for the statistics.
    MqttPublisher& Mqtt() { return *mqtt_; }
    // Where its reports go (connected, refused, lost, dropped calls, the output off); called
    // on any thread. Default: a line on stderr. Set it before the first ApplySettings.
    using MqttReportFn = std::function<void(const MqttReport& report)>;
    void SetMqttReport(MqttReportFn report) { mqttReport_ = std::move(report); }
    // The reception time of a shown record in milliseconds; default its `time` in seconds.
    void SetMqttRecordTime(std::function<int64_t(const CMsg&)> time) {
        mqttRecordTime_ = std::move(time);
    }
    // How long shutdown waits for a broker that still takes waiting calls (default 3 s).
    void SetMqttDrain(std::chrono::milliseconds drain) { mqttDrain_ = drain; }
    // Why the output could not start with the current settings; "" when it runs or is off.
    const std::string& MqttError() const { return mqttError_; }
    // The latest report, false while there was none; any thread.
    bool LastMqttReport(MqttReport& report) const;

    // --- SDR input (settings `usesdr`, `sdr*`) ----------------------------------------
    SdrInput& Sdr() { return *sdr_; }
    // A recording in place of the SDR device for this run (its channels and tuning from the
    // settings, its rate and centre from the file or `replay`).
    void SetSdrReplay(const IqFileOptions& replay) { sdrReplay_ = replay; }
    bool SdrReplay() const { return sdrReplay_.has_value(); }
    // Told on the main thread when the SDR input fails, is lost, comes back or ends, and
    // when its settings cannot be used (state kFailed, the reason in `detail`), after a line
    // on stderr.
    using SdrReportFn = std::function<void(const SdrInput::Status& status)>;
    void SetSdrReport(SdrReportFn report) { sdrReport_ = std::move(report); }
    // Decodes a replayed recording as fast as it can be read (tests).
    void SetSdrPaced(bool paced) { sdr_->SetPaced(paced); }

  private:
    // What the remote server reads of the document.
    class DocSource : public RemoteSource {
      public:
        explicit DocSource(CTamsaDoc& doc) : doc_(doc) {}
        const CMessageList& Messages() const override { return doc_.MessageList(); }
        uint64_t DispatchedEnd() const override { return doc_.Monitor().DispatchPosition(); }
        std::string AliasText(uint32_t address) override { return doc_.Aliases().Lookup(address); }
        std::string StoredPassword() const override { return doc_.Holders().options.password; }
        int TcpPort() const override { return doc_.Holders().options.tcpipport; }

      private:
        CTamsaDoc& doc_;
    };

    void Build();
    void InstallHooks();
    bool OpenSerialPort();
    void ApplyMqtt();
    void StartRemote();
    void StopRemote();
    void ReportMqtt(const MqttReport& report);
    void ApplySdr();
    void ReportSdr(const SdrInput::Status& status);
    void ReportSdrFailure(const std::string& why);
    // Runs `f` on the main thread unless the runtime is going away.
    void Post(std::function<void()> f);

    CTamsaDoc& doc_;
    MessageFn message_;
    // The receiver of the buffers posted from the capture thread, and the gate the capture
    // thread passes to reach it (shared: the thread's post function may outlive a moment
    // of the runtime's destruction).
    struct PostGate {
        std::mutex mutex;
        QObject* context = nullptr;
    };
    std::shared_ptr<PostGate> gate_ = std::make_shared<PostGate>();
    std::unique_ptr<QObject> context_;
    std::unique_ptr<varlo::CaptureSystem> captureSystem_;
    AlsaCaptureSystem* alsa_ = nullptr;
    std::unique_ptr<CSoundCapture> capture_;
    CKvxClient driver_;
    std::unique_ptr<CSerialReceiver> serial_;
    DocSource remoteSource_;
    std::unique_ptr<CRemoteServer> remote_;
    // The remote access settings the server was last set up with.
    struct RemoteState {
        bool enabled = false;
        int port = 0;
        std::string password;
        bool operator==(const RemoteState&) const = default;
    };
    RemoteState remoteState_;
    MqttReportFn mqttReport_;
    std::function<int64_t(const CMsg&)> mqttRecordTime_;
    std::chrono::milliseconds mqttDrain_{3000};
    std::unique_ptr<MqttPublisher> mqtt_;
    std::unique_ptr<MqttCallOutput> mqttOutput_;  // while the output runs
    MqttConfig mqttRunning_;                      // the settings it runs with
    std::string mqttError_;
    std::unique_ptr<SdrInput> sdr_;
    std::optional<IqFileOptions> sdrReplay_;
    SdrReportFn sdrReport_;
    // What the SDR input runs with: its set-up and the decoding settings it copied.
    struct SdrRunning {
        bool on = false;
        SdrSetup setup;
        uint8_t rateMask = 0;
        uint8_t correctionLimit = 0;
        uint32_t syncword = 0;
        int fct[4] = {};
        int skyper = 0;
        int type = 0;
        bool operator==(const SdrRunning& o) const;
    };
    SdrRunning sdrRunning_;
    std::string sdrSetupError_;       // the last refused set-up, said once
    mutable std::mutex reportMutex_;  // guards the two below (reports come from any thread)
    MqttReport lastReport_;
    bool reported_ = false;
};

}  // namespace varlo
