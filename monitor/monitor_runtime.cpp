// Wiring of the document's hooks to the sound capture.
#include "monitor_runtime.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <cstdio>

#include "password_hash.h"
#include "remote_texts.h"

namespace varlo {

MonitorRuntime::MonitorRuntime(CTamsaDoc& doc, MessageFn message,
                               std::vector<CaptureDeviceInfo> devices)
    : doc_(doc),
      message_(std::move(message)),
      context_(std::make_unique<QObject>()),
      remoteSource_(doc) {
    auto alsa = devices.empty() ? std::make_unique<AlsaCaptureSystem>()
                                : std::make_unique<AlsaCaptureSystem>(std::move(devices));
    alsa_ = alsa.get();
    captureSystem_ = std::move(alsa);
    Build();
}

MonitorRuntime::MonitorRuntime(CTamsaDoc& doc, MessageFn message,
                               std::unique_ptr<varlo::CaptureSystem> system)
    : doc_(doc),
      message_(std::move(message)),
      context_(std::make_unique<QObject>()),
      captureSystem_(std::move(system)),
      remoteSource_(doc) {
    Build();
}

void MonitorRuntime::Build() {
    // Filled buffers come from the capture thread; they are handed to the main thread as
    // queued calls, the stand-in for the wave-input window message. The gate is closed
    // before the context goes, so no post can reach a context being destroyed.
    gate_->context = context_.get();
    BufferDoneFn post = [this, gate = gate_](int index, int bytes) {
        std::lock_guard<std::mutex> lock(gate->mutex);
        if (gate->context == nullptr)
            return;
        QMetaObject::invokeMethod(
            gate->context, [this, index, bytes] { capture_->OnCaptureBuffer(index, bytes); },
            Qt::QueuedConnection);
    };
    capture_ = std::make_unique<CSoundCapture>(doc_.Engine(), *captureSystem_, std::move(post),
                                               [this](int id) {
                                                   if (message_)
                                                       message_(id);
                                               });
    serial_ = std::make_unique<CSerialReceiver>(driver_, doc_.Engine());
    serial_->SetMessageCallback([this](int id) {
        if (message_)
            message_(id);
    });
    // The end of a transmission re-applies the settings, which puts the driver back into
    // receive mode; a command sent to the main window is handled before the call returns.
    serial_->SetCommandCallback([this](int id) { doc_.OnCommand(id); });
    serial_->SetPortLostCallback([this](bool lost) { doc_.SetSerialPortLost(lost); });
    remote_ = std::make_unique<CRemoteServer>(remoteSource_, [this](int id) {
        if (message_)
            message_(id);
    });
    mqtt_ = std::make_unique<MqttPublisher>([this](const MqttReport& r) { ReportMqtt(r); });
    // Calls and states come from the SDR input's thread and are handled on the main thread.
    sdr_ = std::make_unique<SdrInput>(
        [this](std::vector<CMsg>&& calls, uint32_t received, uint32_t incorrect) {
            Post([this, calls = std::move(calls), received, incorrect]() mutable {
                CEngine& engine = doc_.Engine();
                engine.receivedCount += received;
                engine.incorrectCount += incorrect;
                for (CMsg& m : calls)
                    doc_.AddMessage(m);
                if (!calls.empty())
                    doc_.UpdateAllViews();
            });
        },
        [this](const SdrInput::Status& status) { Post([this, status] { ReportSdr(status); }); });
    InstallHooks();
}

MonitorRuntime::~MonitorRuntime() {
    // Capture and the SDR input end first, so that their threads post nothing more; then the
    // gate closes and the context goes, taking what is still queued to the main thread.
    sdr_->Stop();
    capture_->ShutDown();
    {
        std::lock_guard<std::mutex> lock(gate_->mutex);
        gate_->context = nullptr;
    }
    context_.reset();
    remote_.reset();
    mqttOutput_.reset();
    mqtt_.reset();
    capture_->ShutDown();
    serial_->Shutdown();
}

void MonitorRuntime::InstallHooks() {
    CTamsaDoc::Hooks& hooks = doc_.GetHooks();
    Settings& s = doc_.Holders();
    hooks.firstApply = [this, &s] {
        s.hardware.cardnum = capture_->InitialiseOnce(s.hardware.cardnum);
    };
    hooks.openCapture = [this, &s](bool on) {
        capture_->ApplyCapture(on ? 1 : 0, s.hardware.cardnum, s.hardware.channels);
    };
    hooks.resetStatistics = [this] { capture_->overrunCount = 0; };
    hooks.closeCapture = [this] { capture_->CloseCapture(); };
    hooks.applySdr = [this] { ApplySdr(); };
    hooks.closeSdr = [this] {
        sdr_->Stop();
        sdrRunning_ = {};
    };
    hooks.freeCaptureBuffers = [this] { capture_->FreeBuffers(); };
    hooks.openSerialPort = [this] { return OpenSerialPort(); };
    hooks.pollSerialReceiver = [this] { serial_->PollSerialReceiver(); };
    hooks.closeSerial = [this] { serial_->Shutdown(); };
    hooks.startRemoteServer = [this] { StartRemote(); };
    hooks.stopRemoteServer = [this] { StopRemote(); };
    hooks.applyMqtt = [this] { ApplyMqtt(); };
    hooks.recordShown = [this](uint64_t position, const CMsg& record, const std::string& alias) {
        if (mqttOutput_) {
            const int64_t ms = mqttRecordTime_ ? mqttRecordTime_(record) : record.time * 1000;
            mqttOutput_->RecordShown(position, record, alias, ms);
        }
    };
    hooks.stopMqtt = [this] {
        mqtt_->Stop(mqttDrain_);
        mqttOutput_.reset();
    };
}

void MonitorRuntime::Post(std::function<void()> f) {
    std::lock_guard<std::mutex> lock(gate_->mutex);
    if (gate_->context != nullptr)
        QMetaObject::invokeMethod(gate_->context, std::move(f), Qt::QueuedConnection);
}

bool MonitorRuntime::SdrRunning::operator==(const SdrRunning& o) const {
    return on == o.on && setup == o.setup && rateMask == o.rateMask &&
           correctionLimit == o.correctionLimit && syncword == o.syncword &&
           std::equal(std::begin(fct), std::end(fct), std::begin(o.fct)) && skyper == o.skyper &&
           type == o.type;
}

void MonitorRuntime::ApplySdr() {
    const SdrValues& v = doc_.Holders().sdr;
    SdrRunning wanted;
    wanted.on = v.usesdr != 0;
    if (wanted.on) {
        std::string error;
        if (!MakeSdrSetup(v, wanted.setup, error, sdrReplay_.has_value())) {
            // Settings are applied often: a set-up that cannot be used is said once.
            sdr_->Stop();
            sdrRunning_ = {};
            if (error != sdrSetupError_) {
                sdrSetupError_ = error;
                ReportSdrFailure(error);
            }
            return;
        }
        const CEngine& e = doc_.Engine();
        wanted.rateMask = e.rateMask;
        wanted.correctionLimit = e.correctionLimit;
        wanted.syncword = e.syncword;
        std::copy(std::begin(e.fct), std::end(e.fct), std::begin(wanted.fct));
        wanted.skyper = e.skyper;
        wanted.type = e.type;
    }
    sdrSetupError_.clear();
    // Unchanged settings leave a running input alone (a replay is never restarted).
    if (wanted == sdrRunning_ && (!wanted.on || sdr_->Started()))
        return;
    if (!wanted.on && !sdr_->Started())
        return;
    if (sdrReplay_ && sdrRunning_.on && wanted.on)
        return;
    sdr_->Stop();
    sdrRunning_ = wanted;
    if (!wanted.on)
        return;
    std::string error;
    if (!sdr_->Start(wanted.setup, doc_.Engine(), sdrReplay_ ? &*sdrReplay_ : nullptr, error)) {
        sdrRunning_ = {};
        ReportSdrFailure(error);
    }
}

void MonitorRuntime::ReportSdrFailure(const std::string& why) {
    SdrInput::Status failed;
    failed.state = SdrInput::State::kFailed;
    failed.source = sdrReplay_ ? sdrReplay_->path : doc_.Holders().sdr.device;
    failed.replay = sdrReplay_.has_value();
    failed.detail = why;
    ReportSdr(failed);
}

void MonitorRuntime::ReportSdr(const SdrInput::Status& status) {
    const char* what = status.replay ? "recording" : "SDR device";
    switch (status.state) {
        case SdrInput::State::kFailed:
            std::fprintf(stderr, "varlo: the %s '%s' cannot be used: %s\n", what,
                         status.source.c_str(), status.detail.c_str());
            break;
        case SdrInput::State::kLost:
            std::fprintf(stderr, "varlo: the SDR device '%s' went away (%s); waiting for it\n",
                         status.source.c_str(), status.detail.c_str());
            break;
        case SdrInput::State::kRunning:
            std::fprintf(stderr, "varlo: receiving from the %s '%s'\n", what,
                         status.source.c_str());
            break;
        default:
            break;
    }
    if (sdrReport_)
        sdrReport_(status);
}

bool MonitorRuntime::LastMqttReport(MqttReport& report) const {
    std::lock_guard lock(reportMutex_);
    report = lastReport_;
    return reported_;
}

void MonitorRuntime::ReportMqtt(const MqttReport& report) {
    {
        std::lock_guard lock(reportMutex_);
        lastReport_ = report;
        reported_ = true;
    }
    if (mqttReport_) {
        mqttReport_(report);
    } else {
        std::fprintf(stderr, "varlo: mqtt: %s\n", MqttReportText(report).c_str());
    }
}

void MonitorRuntime::ApplyMqtt() {
    const MqttValues& v = doc_.Holders().mqtt;
    if (v.enable == 0) {
        if (mqtt_->Running())
            mqtt_->Stop(mqttDrain_);
        mqttOutput_.reset();
        mqttError_.clear();
        return;
    }
    MqttConfig c;
    c.host = v.host;
    c.port = v.port;
    c.tls = v.tls != 0;
    c.cafile = v.cafile;
    c.certfile = v.certfile;
    c.keyfile = v.keyfile;
    c.user = v.user;
    c.password = v.password;
    c.prefix = v.prefix;
    c.station = EffectiveStation(v.station);
    // Settings are applied often (every save, mode change, end of a transmission); the
    // connection is only rebuilt when its own settings changed.
    if (mqtt_->Running() && c == mqttRunning_)
        return;
    // A restart keeps the output's place, so nothing shown is published twice.
    const uint64_t next =
        mqttOutput_ ? mqttOutput_->NextPosition() : doc_.Monitor().DispatchPosition();
    mqttOutput_.reset();
    mqttRunning_ = c;
    if (!mqtt_->Start(c, mqttError_)) {
        MqttReport off;
        off.kind = MqttReport::Kind::kOff;
        off.where = c.host + ":" + std::to_string(c.port);
        off.detail = mqttError_;
        ReportMqtt(off);
        return;
    }
    mqttError_.clear();
    mqttOutput_ = std::make_unique<MqttCallOutput>(*mqtt_, c.station);
    mqttOutput_->StartAt(next);
}

void MonitorRuntime::StartRemote() {
    const OptionsValues& o = doc_.Holders().options;
    // Without a password anyone could log in with an empty line: the server stays off and
    // the user is told why.
    if (PasswordIsEmpty(o.password)) {
        if (remote_->Listening() || remote_->ConnectionCount() != 0)
            StopRemote();
        remoteState_ = {};
        if (message_)
            message_(remote::kMsgNoPassword);
        return;
    }
    remoteState_ = {true, o.tcpipport, o.password};
    // A port that cannot be bound is reported through the message callback; the settings
    // are remembered all the same, so only a new port (or switching off and on) retries.
    remote_->StartRemoteServer();
}

void MonitorRuntime::StopRemote() {
    remoteState_ = {};
    remote_->StopRemoteServer();
    remote_->EndConnections();
}

void MonitorRuntime::ApplyNetworkSettings() {
    const OptionsValues& o = doc_.Holders().options;
    const RemoteState wanted{o.enabletcpip != 0, o.tcpipport, o.password};
    const RemoteState was = remoteState_;
    if (!wanted.enabled) {
        if (was.enabled || remote_->Listening() || remote_->ConnectionCount() != 0)
            StopRemote();
    } else if (!was.enabled || was.port != wanted.port) {
        // Clients already logged in stay on their connections while the listener moves,
        // unless the password changed as well.
        if (was.enabled && was.password != wanted.password)
            remote_->EndConnections();
        StartRemote();
    } else if (was.password != wanted.password && PasswordIsEmpty(wanted.password)) {
        StartRemote();  // refuses, stops the server and says why
    } else if (was.password != wanted.password) {
        // Whoever logged in with the old password logs in again with the new one.
        remote_->EndConnections();
        remoteState_.password = wanted.password;
    }
    ApplyMqtt();
}

bool MonitorRuntime::OpenSerialPort() {
    HardwareValues& h = doc_.Holders().hardware;
    const Settings& s = doc_.Holders();
    SerialSettings serial;
    serial.port = h.port;
    serial.comdevice = h.comdevice;
    serial.irq = h.irq;
    serial.rxbitrate = s.decoder.rxbitrate;
    serial.errcor = h.errcor;
    serial.syncword = static_cast<uint32_t>(h.syncword);
    serial.rxline = h.rxline;
    serial.debug = h.debug;
    serial.txdelay = s.encoder.txdelay;
    serial.txinv = s.encoder.txinv;
    serial.pttinv = s.encoder.pttinv;
    serial.usecom = h.usecom;
    const bool ok = serial_->ApplySerialSettings(serial);
    h.usecom = serial.usecom;
    if (!ok && message_)
        message_(kMsgPortAssignmentFailed);
    return ok;
}

}  // namespace varlo
