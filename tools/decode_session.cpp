// The run of varlo-decode: set-up, the run loop, the records it prints, the end.
#include "decode_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "atomic_file.h"
#include "audio_input.h"
#include "audio_reader_thread.h"
#include "character_table.h"
#include "file_starter.h"
#include "filter_stage.h"
#include "health_reporter.h"
#include "line_buffer.h"
#include "list_file.h"
#include "monitor_runtime.h"
#include "password_hash.h"
#include "reg_exp.h"
#include "remote_texts.h"
#include "serial_receiver.h"
#include "serial_sim.h"
#include "sound_receiver.h"
#include "tamsa_doc.h"
#include "text_codec.h"

namespace varlo {
namespace {

int64_t WallClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

DecodeSession::DecodeSession(const DecodeOptions& options, std::atomic<bool>& stop)
    : options_(options), stop_(stop) {
    output_.json = options.json;
    output_.crlf = options.crlf;
}

DecodeSession::~DecodeSession() {
    health_.reset();
    receiver_.reset();
    runtime_.reset();
    doc_.reset();
}

void DecodeSession::Fail(const std::string& message) {
    std::fprintf(stderr, "varlo-decode: %s\n", message.c_str());
    failed_ = true;
}

void DecodeSession::FailInput(const std::string& message) {
    Fail(message);
    inputFailed_ = true;
}

int64_t DecodeSession::StampMs() {
    if (options_.hasTimeBase) {
        const uint64_t frames = soundReceiver_ ? soundReceiver_->FramesConsumed() : framesFed_;
        lastStampMs_ =
            options_.timeBase * 1000 + static_cast<int64_t>(frames * 1000 / CEngine::kSampleRate);
    } else {
        lastStampMs_ = WallClockMs();
    }
    return lastStampMs_;
}

int64_t DecodeSession::RecordMs(const CMsg& record) const {
    // Records stamped by this run carry the milliseconds of their stamp; loaded ones only
    // their seconds.
    return record.time == SecondsOfMs(lastStampMs_) ? lastStampMs_ : record.time * 1000;
}

void DecodeSession::PrintShown(const CMsg& record, const std::string& alias) {
    if (outputFailed_)
        return;
    const int error = PrintRecord(stdout, record, alias, RecordMs(record), output_);
    if (error == 0)
        return;
    outputFailed_ = true;
    if (error == EPIPE) {
        // The reader has gone (`| head`): the run ends as on SIGTERM, the list is saved.
        stop_ = true;
        return;
    }
    Fail(std::string("cannot write the calls to standard output: ") + std::strerror(error));
    // The list, the remote clients and the broker still get the calls; with none of them,
    // the run is over.
    if (options_.listOut.empty() && !options_.servePort && !options_.mqtt)
        stop_ = true;
}

bool DecodeSession::SetUp() {
    doc_ = std::make_unique<CTamsaDoc>();
    doc_->SetPersistent(false);
    // A settings file, character table or alias table that is refused ends the run: what it
    // would have set is unknown.
    doc_->SetLoadReport(
        [this](const std::string& path, const std::string& why) { Fail(path + ": " + why); });
    QObject::connect(doc_.get(), &CTamsaDoc::messageRequested, [this](int id) {
        if (id == kStrInvalidSyncWord) {
            std::fprintf(stderr,
                         "varlo-decode: Invalid synchronousword! The stored sync word is no "
                         "valid codeword; decoding with %s\n",
                         doc_->Holders().hardware.syncwordText.c_str());
        }
    });
    // Starts of programs and sounds dropped because too much already runs: said, not lost
    // without a word.
    doc_->Starter()->SetDropReport([](const std::string& file, const std::string& why) {
        std::fprintf(stderr, "varlo-decode: %s not started: %s\n", file.c_str(), why.c_str());
    });
    if (options_.useSettings)
        doc_->ReadSettings();
    if (failed_)
        return false;
    Settings& s = doc_->Holders();
    if (!options_.useSettings) {
        // Without the user's settings: the built-in table and no aliases.
        s.document.TransTbl.clear();
        doc_->SetAliasesPath(std::string());
    }
    ApplyDecodeOptions(options_, s);
    if (!CheckNamedFiles() || !CheckFilter())
        return false;
    if (options_.aliases)
        doc_->SetAliasesPath(*options_.aliases);
    if (!options_.alsa.empty()) {
        s.hardware.usesndcrd = 1;
        s.hardware.cardnum = 0;
    } else {
        s.hardware.usesndcrd = 0;
    }
    if (!options_.serialDevice.empty()) {
        s.hardware.usecom = 1;
        s.hardware.comdevice = options_.serialDevice;
    } else {
        s.hardware.usecom = 0;
    }
    s.options.enabletcpip = 0;

    // A table named on the command line is read here, once, so that an unreadable file or a
    // malformed line can be reported; the document then takes it as loaded.
    std::optional<CharacterTable> table;
    if (options_.table) {
        const std::string& path = *options_.table;
        s.document.TransTbl.clear();
        CharacterTable::LoadStatus status = CharacterTable::LoadStatus::kOk;
        if (!table.emplace().LoadFile(path, TableQuestion(path), &status)) {
            const int error = errno;
            // A device or FIFO is refused before it is read, with its reason.
            if (status == CharacterTable::LoadStatus::kTooManyLines ||
                status == CharacterTable::LoadStatus::kReadError ||
                (status == CharacterTable::LoadStatus::kCannotOpen &&
                 error == AtomicFile::kNotRegularFile)) {
                Fail(path + ": " + CharacterTable::LoadStatusText(status, error));
            } else {
                Fail("cannot load the character table '" + path + "'");
            }
            return false;
        }
    } else if (!s.document.TransTbl.empty()) {
        // The settings' table is read by the document; its bad lines are reported the same.
        doc_->SetCharacterTableQuestion(TableQuestion(s.document.TransTbl));
    }

    std::vector<CaptureDeviceInfo> devices;
    if (!options_.alsa.empty())
        devices.push_back({options_.alsa, options_.alsa});
    runtime_ = std::make_unique<MonitorRuntime>(
        *doc_, [this](int id) { ReportMessage(id); }, devices);
    if (options_.servePort) {
        s.options.tcpipport = *options_.servePort;
        if (!options_.passwordFile.empty() && !ReadPasswordFile(options_.passwordFile))
            return false;
        if (options_.passwordFile.empty())
            WarnWhenOpen();
    }
    if (options_.mqtt) {
        if (!options_.mqttPasswordFile.empty() && !ReadMqttPasswordFile(options_.mqttPasswordFile))
            return false;
        // Reports come from the output's network thread as well; a line is written whole.
        runtime_->SetMqttReport([](const MqttReport& report) {
            std::fprintf(stderr, "varlo-decode: mqtt: %s\n", MqttReportText(report).c_str());
        });
        runtime_->SetMqttRecordTime([this](const CMsg& record) { return RecordMs(record); });
        // At the end, calls still waiting get this long without progress to reach the broker.
        runtime_->SetMqttDrain(std::chrono::seconds(10));
    }

    doc_->MessageList().SetClock([this] { return SecondsOfMs(StampMs()); });
    doc_->SetShownCallback([this](uint64_t, const CMsg& record, const std::string& alias) {
        PrintShown(record, alias);
    });
    doc_->ApplySettings();
    if (options_.mqtt && !runtime_->MqttError().empty()) {
        Fail("mqtt: " + runtime_->MqttError());
        return false;
    }
    doc_->PrepareMonitor();
    if (table)
        doc_->Engine().characterTable = *table;
    if (!failed_ && options_.servePort && runtime_->RemoteServer().StartRemoteServer() &&
        *options_.servePort == 0) {
        // The system chose the port: the user needs to know which.
        std::fprintf(stderr, "varlo-decode: remote access on TCP port %u\n",
                     static_cast<unsigned>(runtime_->RemoteServer().Port()));
    }
    return !failed_;
}

void DecodeSession::ReportMessage(int id) {
    switch (id) {
        case CSoundCapture::kMessageCannotOpen:
            Fail("cannot open the capture device '" + options_.alsa +
                 "': " + runtime_->CaptureSystem().LastError());
            break;
        case kMsgPortAssignmentFailed:
            if (!options_.serialDevice.empty())
                Fail("cannot open the serial device '" + options_.serialDevice + "'" +
                     DriverDetail());
            break;
        case kMsgDriverNotFound:
        case kMsgDriverOutOfDate:
            // Only a run that uses the serial path needs the driver.
            if (!options_.serialDevice.empty() || options_.viaSerial)
                Fail(id == kMsgDriverNotFound
                         ? "the serial driver libkvx.so cannot be loaded" + DriverDetail()
                         : std::string("the serial driver libkvx.so has the "
                                       "wrong interface version"));
            break;
        case remote::kMsgPortInUse:
            Fail("remote access: TCP port " + std::to_string(*options_.servePort) +
                 " is already in use");
            break;
        case remote::kMsgPortNotOpened:
        case remote::kMsgSocketsNotReady:
            Fail("remote access: cannot open TCP port " + std::to_string(*options_.servePort));
            break;
        default:
            std::fprintf(stderr, "varlo-decode: message %d\n", id);
    }
}

void DecodeSession::Finish() {
    if (!options_.listOut.empty() && inputFailed_) {
        // A list from a failed input (or a stopped load) would replace a good file with
        // less, or with nothing.
        std::fprintf(stderr, "varlo-decode: %s: not saved, the input failed\n",
                     options_.listOut.c_str());
    } else if (!options_.listOut.empty()) {
        const ListSaveResult saved = doc_->SaveDocument(options_.listOut);
        if (!saved.ok)
            Fail(options_.listOut + ": cannot save: " + FileErrorText(saved.error));
    }
    if (options_.stats) {
        std::fprintf(stderr, "received %u incorrect %u\n", doc_->Engine().receivedCount,
                     doc_->Engine().incorrectCount);
    }
    if (health_)
        health_->PrintFinal();
    doc_->ShutDown();
    if (options_.mqtt) {
        // Every call that did not reach the broker was reported when it was lost; the run
        // did not do all it was asked to.
        const MqttCounters c = runtime_->Mqtt().Counters();
        if (c.dropped + c.lost > 0)
            Fail("mqtt: " + std::to_string(c.dropped + c.lost) + " of " +
                 std::to_string(c.accepted + c.dropped) + " calls were not published");
    }
}

void DecodeSession::ServeUntilStopped(const std::function<bool()>& ended) {
    while (!stop_ && !(ended && ended())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        QThread::msleep(5);
    }
}

int DecodeSession::Run() {
    if (options_.listDevices) {
        for (const CaptureDeviceInfo& d : ListAlsaCaptureDevices()) {
            std::printf("%s\t%s\n", d.pcm.c_str(), d.description.c_str());
        }
        return 0;
    }
    if (options_.sdr.listSdr)
        return ListSdrDevicesToStdout();
    if (!SetUp())
        return usageFailed_ ? 2 : 1;
    const bool fromList = !options_.load.empty();
    // A list is input like a recording: a stop signal during its load ends the run through
    // Finish (the list written), not at once. (Its file was checked to be a regular file, so
    // the load cannot wait for ever.)
    if (started_)
        started_();
    if (fromList)
        LoadList();
    // SDR channels have decoders of their own; their reports come at the end of the input.
    const bool sdr = !options_.sdr.iq.empty() || !options_.sdr.device.empty();
    if (options_.diagnose && !fromList && !sdr) {
        const bool live = !options_.alsa.empty() || !options_.serialDevice.empty() ||
                          (options_.raw && options_.input == "-");
        StartHealthReports(live);
    }
    if (fromList) {
        // The list was the input.
    } else if (!options_.alsa.empty()) {
        CaptureLive();
    } else if (!options_.serialDevice.empty()) {
        ReceiveSerial();
    } else if (!options_.sdr.iq.empty()) {
        DecodeIq();
    } else if (!options_.sdr.device.empty()) {
        ReceiveSdr();
    } else {
        DecodeRecording();
    }
    // After a file, the server goes on until the user stops it; not after a live input went
    // away, which ends the run so that a service manager can start it again.
    if (options_.servePort && !failed_ && !inputEnded_ && options_.alsa.empty() &&
        options_.serialDevice.empty() && options_.sdr.device.empty())
        ServeUntilStopped();
    Finish();
    return failed_ ? (usageFailed_ ? 2 : 1) : inputEnded_ ? kExitInputEnded : 0;
}

}  // namespace varlo
