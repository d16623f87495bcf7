// MonitorRuntime: the document with its receivers and server plugged in. Owns the sound
// capture (ALSA, or a fixed device list), the serial receiver with its driver and the remote
// access server, and connects them to the document's hooks (ApplySettings, the tick's serial
// poll, statistics reset, start-up and shutdown). The desktop
// program and the command-line monitor both build one. Every member runs on the main thread.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "alsa_capture_device.h"
#include "kvx_client.h"
#include "remote_server.h"
#include "remote_source.h"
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

    CTamsaDoc& doc_;
    MessageFn message_;
    std::unique_ptr<QObject> context_;  // receiver of the buffers posted from the capture thread
    std::unique_ptr<varlo::CaptureSystem> captureSystem_;
    AlsaCaptureSystem* alsa_ = nullptr;
    std::unique_ptr<CSoundCapture> capture_;
    CKvxClient driver_;
    std::unique_ptr<CSerialReceiver> serial_;
    DocSource remoteSource_;
    std::unique_ptr<CRemoteServer> remote_;
};

}  // namespace varlo
