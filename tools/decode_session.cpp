// The run of varlo-decode.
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

// Why `path` cannot be read as a file, or "" when it can; errno is left as the reason.
std::string FileProblem(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return "it is a directory";
    }
    if (access(path.c_str(), R_OK) != 0)
        return std::strerror(errno);
    errno = 0;
    return std::string();
}

// A pipe, FIFO, socket or device rather than a file: its end is not the end of a recording.
bool IsStream(const std::string& path) {
    struct stat st {};
    const int r = path == "-" ? fstat(0, &st) : stat(path.c_str(), &st);
    return r == 0 && !S_ISREG(st.st_mode);
}

// An MQTT password field holds at most 65,535 bytes.
constexpr size_t kMaxBrokerPassword = 65535;

// The first line of a file holding a secret, without its line end, in `line`. At most
// `limit` + 1 characters are read, so a longer line is recognised without being held whole;
// the string is sized for them up front, so no copy of the secret is left behind in a buffer
// it outgrew. What a refused or failed read got is wiped; `error` is the errno of a failure.
enum class SecretLine { kRead, kEmpty, kTooLong, kReadError };
SecretLine ReadSecretLine(const std::string& path, size_t limit, std::string& line, int& error) {
    line.clear();
    line.reserve(limit + 2);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = errno;
        return SecretLine::kReadError;
    }
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n' && line.size() <= limit)
        line += static_cast<char>(c);
    error = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (error != 0) {
        WipeSecret(line);
        return SecretLine::kReadError;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty())
        return SecretLine::kEmpty;
    if (line.size() > limit) {
        WipeSecret(line);
        return SecretLine::kTooLong;
    }
    return SecretLine::kRead;
}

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
            if (status == CharacterTable::LoadStatus::kTooManyLines ||
                status == CharacterTable::LoadStatus::kReadError) {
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
        runtime_->SetMqttReport([](const std::string& text) {
            std::fprintf(stderr, "varlo-decode: mqtt: %s\n", text.c_str());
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

bool DecodeSession::CheckNamedFiles() {
    if (options_.aliases) {
        if (const std::string problem = FileProblem(*options_.aliases); !problem.empty()) {
            Fail("cannot read the alias file '" + *options_.aliases + "': " + problem);
            return false;
        }
    }
    if (options_.table) {
        if (const std::string problem = FileProblem(*options_.table); !problem.empty()) {
            Fail("cannot load the character table '" + *options_.table + "': " + problem);
            return false;
        }
    }
    // The settings' table: the built-in one stands in, but not in silence (a default.tbl
    // that was never written is the usual case and needs no word).
    std::string& stored = doc_->Holders().document.TransTbl;
    if (options_.useSettings && !options_.table && !stored.empty()) {
        const std::string problem = FileProblem(stored);
        const bool neverWritten =
            errno == ENOENT && std::filesystem::path(stored).filename() == "default.tbl";
        if (!problem.empty() && !neverWritten) {
            std::fprintf(stderr,
                         "varlo-decode: the character table '%s' of the settings cannot be "
                         "read (%s); the built-in table is used\n",
                         stored.c_str(), problem.c_str());
        }
        if (!problem.empty())
            stored.clear();
    }
    return true;
}

bool DecodeSession::CheckFilter() {
    // A pattern that does not compile matches nothing: with "accept" every call would be
    // hidden without a word.
    const Settings& s = doc_->Holders();
    if (s.filter.filterfct == 0 && !options_.filter)
        return true;
    for (const std::string& pattern : SplitFilter(s.filter.filter)) {
        CRegExp re;
        if (!re.Compile(pattern.c_str())) {
            Fail("the filter pattern '" + Cp1252ToUtf8(pattern) +
                 "' is not valid (a * or + needs a character before it, a [ its ])");
            usageFailed_ = true;
            return false;
        }
    }
    return true;
}

CharacterTable::FormatErrorQuestion DecodeSession::TableQuestion(const std::string& path) const {
    const bool stop = options_.stopOnFormatError;
    return [path, stop](int line) {
        std::fprintf(stderr, "varlo-decode: %s: format error in line %d%s\n", path.c_str(), line,
                     stop ? "" : ", line skipped");
        return !stop;
    };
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

bool DecodeSession::RefuseSecretFile(const std::string& path, const std::string& why) {
    Fail(path + ": " + why);
    usageFailed_ = true;
    return false;
}

bool DecodeSession::ReadPasswordFile(const std::string& path) {
    // The first line is the password; it is kept only as a hash. A file that gives no
    // password is a mistake, never a server open to anyone.
    std::string line;
    int error = 0;
    switch (ReadSecretLine(path, LineBuffer::kMaxLength, line, error)) {
        case SecretLine::kReadError:
            return RefuseSecretFile(path, std::strerror(error));
        case SecretLine::kEmpty:
            return RefuseSecretFile(
                path, "no password in the first line (an empty password would let anyone in)");
        case SecretLine::kTooLong:
            return RefuseSecretFile(path, "the password is longer than the " +
                                              std::to_string(LineBuffer::kMaxLength) +
                                              " characters a client can send");
        case SecretLine::kRead:
            break;
    }
    std::optional<std::string> hash = HashPassword(line);
    WipeSecret(line);
    if (!hash) {
        Fail("cannot hash the remote access password");
        return false;
    }
    doc_->Holders().options.password = *hash;
    return true;
}

void DecodeSession::WarnWhenOpen() {
    // The settings' empty password keeps its meaning (no password), but not in silence.
    const std::string& stored = doc_->Holders().options.password;
    if (stored.empty() || VerifyPassword(stored, "")) {
        std::fprintf(stderr,
                     "varlo-decode: warning: the remote access password is empty: remote "
                     "access is open to anyone who can reach TCP port %d\n",
                     *options_.servePort);
    }
}

bool DecodeSession::ReadMqttPasswordFile(const std::string& path) {
    // The first line is the broker password. It is sent to the broker, so it is kept as it
    // is, only in memory, and never printed.
    std::string line;
    int error = 0;
    switch (ReadSecretLine(path, kMaxBrokerPassword, line, error)) {
        case SecretLine::kReadError:
            return RefuseSecretFile(path, std::strerror(error));
        case SecretLine::kEmpty:
            return RefuseSecretFile(path, "no broker password in the first line");
        case SecretLine::kTooLong:
            return RefuseSecretFile(path, "the broker password is longer than " +
                                              std::to_string(kMaxBrokerPassword) + " bytes");
        case SecretLine::kRead:
            break;
    }
    std::string& stored = doc_->Holders().mqtt.password;
    WipeSecret(stored);
    stored = line;
    WipeSecret(line);
    return true;
}

std::string DecodeSession::DriverDetail() {
    const std::string& why = runtime_->Driver().LoadError();
    return why.empty() ? std::string() : " (" + why + ")";
}

void DecodeSession::ServeEvents() {
    if (options_.servePort)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool DecodeSession::DecodeRecording() {
    AudioInputOptions input;
    input.path = options_.input;
    input.raw = options_.raw;
    input.rawRate = options_.rawRate;
    input.acCoupling = options_.acCoupling;
    if (options_.channels) {
        input.channels = *options_.channels;
    } else if (options_.useSettings) {
        input.channels = doc_->Holders().hardware.channels == 1 ? 2 : 1;
    }
    if (options_.viaSerial)
        input.channels = 1;  // one data slicer, one line
    // The reader runs on a thread of its own: a silent pipe must not hold up the server,
    // the timers or a stop.
    AudioReaderThread reader(input);
    bool failedReceiver = false;
    const SampleCallback feed = [&](const int16_t* samples, size_t count) {
        if (failedReceiver)
            return;
        const int channels = reader.Info().outputChannels;
        if (!receiver_ && !MakeReceiver(channels)) {
            failedReceiver = true;
            reader.Stop();
            return;
        }
        receiver_->Feed(samples, count);
        framesFed_ += count / static_cast<size_t>(channels);
        for (size_t i = 0; i < count; ++i)
            inputPeak_ = std::max(inputPeak_, std::abs(static_cast<int>(samples[i])));
    };
    const auto wait = std::chrono::milliseconds(options_.servePort ? 10 : 50);
    while (reader.Deliver(feed, wait)) {
        if (stop_)
            reader.Stop();
        ServeEvents();
    }
    if (receiver_)
        receiver_->Finish();
    if (failedReceiver) {
        inputFailed_ = true;
        return false;
    }
    const bool ok = reader.Ok();
    // A quiet recording stays inside the slicer's dead band and decodes to nothing; say so
    // rather than leave the user guessing.
    const int deadBand = doc_->Engine().slicerThreshold;
    if (ok && !options_.viaSerial && doc_->Engine().receivedCount == 0 && inputPeak_ > 0 &&
        inputPeak_ < 2 * deadBand && !doc_->Engine().firEnabled && !doc_->Engine().demod) {
        std::fprintf(stderr,
                     "varlo-decode: note: the signal peaks at %.1f%% of full scale, too close "
                     "to the slicer's dead band of %.1f%%; try --fir or a higher level\n",
                     100.0 * inputPeak_ / 32768, 100.0 * deadBand / 32768);
    }
    if (!ok) {
        FailInput(reader.Error());
    } else if (!stop_ && options_.raw && IsStream(options_.input)) {
        // Raw samples have no end of their own: when a pipe of them closes, the program that
        // fed it (a receiver pipeline) has gone away.
        std::fprintf(stderr, "varlo-decode: the input has ended: the %s was closed\n",
                     options_.input == "-" ? "pipe on standard input" : "input stream");
        inputEnded_ = true;
    }
    return ok;
}

bool DecodeSession::MakeReceiver(int channels) {
    if (!options_.viaSerial) {
        auto sound = std::make_unique<SoundSampleReceiver>(doc_->Engine(), channels);
        soundReceiver_ = sound.get();
        receiver_ = std::move(sound);
        return true;
    }
    const Settings& s = doc_->Holders();
    SerialReceiverOptions o;
    o.rxline = s.hardware.rxline;
    o.rate = DriverRateFromRxBitRate(s.decoder.rxbitrate);
    o.errcor = s.hardware.errcor;
    o.syncword = static_cast<uint32_t>(s.hardware.syncword);
    o.sampleRate = CEngine::kSampleRate;
    std::string error;
    receiver_ = MakeSerialSimReceiver(doc_->Engine(), o, error);
    if (!receiver_) {
        FailInput("the serial path cannot be used: " + error);
        return false;
    }
    return true;
}

bool DecodeSession::LoadList() {
    const bool stop = options_.stopOnFormatError;
    const std::string& path = options_.load;
    // A file of random bytes has a format error on every line: the first few are named,
    // the rest counted.
    constexpr uint64_t kNamedErrors = 10;
    uint64_t errors = 0;
    const ListLoadResult result =
        doc_->OpenDocument(path, false, [&](uint64_t line, ListLineError e) {
            if (++errors <= kNamedErrors) {
                std::fprintf(stderr, "varlo-decode: %s: line %llu: %s%s\n", path.c_str(),
                             static_cast<unsigned long long>(line), ListLineErrorText(e),
                             stop ? "" : ", line skipped");
            }
            return !stop;
        });
    if (errors > kNamedErrors) {
        std::fprintf(stderr, "varlo-decode: %s: %llu more lines with format errors skipped\n",
                     path.c_str(), static_cast<unsigned long long>(errors - kNamedErrors));
    }
    switch (result.status) {
        case ListLoadResult::kOk:
            return true;
        case ListLoadResult::kStopped:
            FailInput(path + ": loading stopped at line " + std::to_string(result.stoppedAt));
            return false;
        case ListLoadResult::kCannotOpen:
        case ListLoadResult::kReadError:
        case ListLoadResult::kTooManyLines:
        case ListLoadResult::kLineTooLong:
            break;
    }
    FailInput(path + ": " + ListLoadErrorText(result));
    return false;
}

bool DecodeSession::ReceiveSerial() {
    if (failed_ || doc_->Holders().hardware.usecom == 0) {
        inputFailed_ = true;  // reported by the message callback
        return false;
    }
    doc_->StartTick();  // the 100 ms poll fetches each reception from the driver
    ServeUntilStopped();
    doc_->StopTick();
    return true;
}

bool DecodeSession::CaptureLive() {
    CSoundCapture& capture = runtime_->Capture();
    if (!capture.IsOpen()) {
        inputFailed_ = true;  // reported by the message callback
        return false;
    }
    ServeUntilStopped([&] { return capture.Failed(); });
    if (!stop_ && capture.Failed()) {
        // Unplugged or broken: the calls so far are kept (and saved); a service restarts.
        std::fprintf(stderr, "varlo-decode: the capture device '%s' has stopped delivering\n",
                     options_.alsa.c_str());
        inputEnded_ = true;
    }
    // Calls still held by the decoders when the capture ends.
    doc_->Engine().Flush();
    return true;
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
    if (!SetUp())
        return usageFailed_ ? 2 : 1;
    const bool fromList = !options_.load.empty();
    if (fromList)
        LoadList();
    if (started_)
        started_();
    if (fromList) {
        // The list was the input.
    } else if (!options_.alsa.empty()) {
        CaptureLive();
    } else if (!options_.serialDevice.empty()) {
        ReceiveSerial();
    } else {
        DecodeRecording();
    }
    // After a file, the server goes on until the user stops it; not after a live input went
    // away, which ends the run so that a service manager can start it again.
    if (options_.servePort && !failed_ && !inputEnded_ && options_.alsa.empty() &&
        options_.serialDevice.empty())
        ServeUntilStopped();
    Finish();
    return failed_ ? 1 : inputEnded_ ? kExitInputEnded : 0;
}

}  // namespace varlo
