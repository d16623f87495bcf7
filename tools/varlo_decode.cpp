// varlo-decode: decodes POCSAG calls from a recording (file or stdin) through the same
// engine as the monitor and prints one line (or JSON object) per call as it is decoded.
#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "audio_input.h"
#include "decode_options.h"
#include "engine.h"
#include "record_output.h"
#include "sound_receiver.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

void InstallSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking read returns so the stop is seen
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int64_t WallClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Prints every call as the engine assembles it.
class PrintingSink : public varlo::MessageSink {
  public:
    PrintingSink(const varlo::DecodeOptions& o, const varlo::SoundSampleReceiver* clock)
        : options_(o), clock_(clock) {
        output_.json = o.json;
        output_.crlf = o.crlf;
    }
    void AddMessage(varlo::CMsg& msg) override {
        int64_t ms;
        if (options_.hasTimeBase && clock_ != nullptr) {
            ms = options_.timeBase * 1000 + static_cast<int64_t>(clock_->FramesConsumed() * 1000 /
                                                                 varlo::CEngine::kSampleRate);
        } else {
            ms = WallClockMs();
        }
        if (msg.time == 0)
            msg.time = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        msg.shown = 0;
        varlo::PrintRecord(stdout, msg, std::string(), ms, output_);
    }
    void UpdateAllViews() override {}
    void SetClock(const varlo::SoundSampleReceiver* clock) { clock_ = clock; }

  private:
    const varlo::DecodeOptions& options_;
    const varlo::SoundSampleReceiver* clock_;
    varlo::OutputOptions output_;
};

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    varlo::DecodeOptions options;
    std::string error;
    switch (varlo::ParseDecodeOptions(argc, argv, options, error)) {
        case varlo::ParseResult::kHelp:
            std::fputs(varlo::kDecodeUsage, stdout);
            return 0;
        case varlo::ParseResult::kUsageError:
            std::fprintf(stderr, "varlo-decode: %s (see varlo-decode --help)\n", error.c_str());
            return 2;
        case varlo::ParseResult::kOk:
            break;
    }
    InstallSignalHandlers();

    PrintingSink sink(options, nullptr);
    auto engine = std::make_unique<varlo::CEngine>(&sink);
    if (!varlo::ApplyDecodeOptions(options, *engine, error)) {
        std::fprintf(stderr, "varlo-decode: %s\n", error.c_str());
        return 1;
    }

    varlo::AudioInputOptions input;
    input.path = options.input;
    input.raw = options.raw;
    input.acCoupling = options.acCoupling;
    input.rawRate = options.rawRate;
    input.channels = options.channels;
    std::unique_ptr<varlo::SoundSampleReceiver> receiver;
    varlo::AudioInputInfo info;
    const bool ok = varlo::ReadAudio(
        input,
        [&](const int16_t* samples, size_t count) {
            if (!receiver) {
                receiver =
                    std::make_unique<varlo::SoundSampleReceiver>(*engine, info.outputChannels);
                sink.SetClock(receiver.get());
            }
            receiver->Feed(samples, count);
        },
        g_stop, info, error);
    if (receiver)
        receiver->Finish();
    if (options.stats) {
        std::fprintf(stderr, "received %u incorrect %u\n", engine->receivedCount,
                     engine->incorrectCount);
    }
    if (!ok) {
        std::fprintf(stderr, "varlo-decode: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
