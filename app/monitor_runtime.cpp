// Wiring of the document's hooks to the sound capture.
#include "monitor_runtime.h"

#include <QMetaObject>
#include <QPointer>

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
    // queued calls, the stand-in for the wave-input window message.
    QPointer<QObject> context(context_.get());
    BufferDoneFn post = [this, context](int index, int bytes) {
        if (!context)
            return;
        QMetaObject::invokeMethod(
            context.data(), [this, index, bytes] { capture_->OnCaptureBuffer(index, bytes); },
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
    remote_ = std::make_unique<CRemoteServer>(remoteSource_, [this](int id) {
        if (message_)
            message_(id);
    });
    InstallHooks();
}

MonitorRuntime::~MonitorRuntime() {
    // Buffers still queued to the main thread must not reach a capture that is gone.
    context_.reset();
    remote_.reset();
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
    hooks.freeCaptureBuffers = [this] { capture_->FreeBuffers(); };
    hooks.openSerialPort = [this] { return OpenSerialPort(); };
    hooks.pollSerialReceiver = [this] { serial_->PollSerialReceiver(); };
    hooks.closeSerial = [this] { serial_->Shutdown(); };
    hooks.startRemoteServer = [this] { remote_->StartRemoteServer(); };
    hooks.stopRemoteServer = [this] {
        remote_->StopRemoteServer();
        remote_->EndConnections();
    };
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
