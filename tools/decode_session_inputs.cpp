// The inputs of a run of varlo-decode: a recording, a list file, a capture device, a serial
// port.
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
#include "decode_session.h"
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

// A pipe, FIFO, socket or device rather than a file: its end is not the end of a recording.
bool IsStream(const std::string& path) {
    struct stat st {};
    const int r = path == "-" ? fstat(0, &st) : stat(path.c_str(), &st);
    return r == 0 && !S_ISREG(st.st_mode);
}

}  // namespace

std::string DecodeSession::DriverDetail() {
    const std::string& why = runtime_->Driver().LoadError();
    return why.empty() ? std::string() : " (" + why + ")";
}

void DecodeSession::ServeEvents() {
    // The remote server and the live health reports work through the event loop.
    if (options_.servePort || healthLive_)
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
    CSerialReceiver& serial = runtime_->SerialReceiver();
    ServeUntilStopped([&] { return serial.PortLost(); });
    doc_->StopTick();
    if (!stop_ && serial.PortLost()) {
        // Unplugged: the calls so far are kept (and saved); a service restarts.
        std::fprintf(stderr, "varlo-decode: the serial device '%s' has gone\n",
                     options_.serialDevice.c_str());
        inputEnded_ = true;
    }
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

}  // namespace varlo
