// Live capture costs on the main thread: the share of one core that buffer handling and all
// six decoders take with two channels, through a file-backed ALSA PCM (cost per buffer against
// the 46.4 ms a buffer lasts) and through the recorded input paced in real time (CPU time
// against wall time); and the overruns while the dispatch handles a burst of 1,000 calls.
#include <alsa/asoundlib.h>
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <time.h>

#include <cstdlib>
#include <fstream>

#include "alsa_capture_device.h"
#include "capture_support.h"
#include "dispatch.h"
#include "recorded_input.h"

namespace varlo::bench {
namespace {

constexpr double kStereoBufferSeconds = 512.0 / 11025.0;  // 16-bit stereo: 512 frames

double ThreadCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// About six seconds of two-channel receiver audio with a call on each channel (a call is a
// whole 20-batch packet, 4.8 s at 2400 bit/s).
std::vector<int16_t> StereoRecording() {
    auto l = test::ToPcm16(
        test::RenderCalls({{2400, 100000, 3, 2, "Left channel alpha call"}}, 11025, 1));
    std::vector<int16_t> r(11025 / 2, 0);
    const auto right =
        test::ToPcm16(test::RenderCalls({{2400, 200000, 0, 1, "4711 0815"}}, 11025, 2));
    r.insert(r.end(), right.begin(), right.end());
    return test::Interleave(l, r);
}

void SetUpEngine(CEngine& engine) {
    test::SetUpTypes(engine);
    engine.firEnabled = 1;
    engine.rateMask = 7;
}

void BM_MainThreadShareFileBackedAlsa(benchmark::State& state) {
    test::TempDir dir;
    const auto pcm = StereoRecording();
    test::WriteBytes(dir / "rx.raw", pcm.data(), pcm.size() * 2);
    {
        std::ofstream conf(dir / "asound.conf");
        conf << "</usr/share/alsa/alsa.conf>\npcm.varlo_rx { type file slave.pcm \"null\" "
                "file \"/dev/null\" infile \""
             << (dir / "rx.raw") << "\" format \"raw\" }\n";
    }
    setenv("ALSA_CONFIG_PATH", (dir / "asound.conf").c_str(), 1);
    snd_config_update_free_global();
    const uint64_t buffers = pcm.size() * 2 / 2048;

    double cpu = 0;
    uint64_t handled = 0;
    size_t calls = 0;
    for (auto _ : state) {
        test::Collector sink;
        CEngine engine(&sink);
        SetUpEngine(engine);
        AlsaCaptureSystem system(std::vector<CaptureDeviceInfo>{{"varlo_rx", "Receiver"}});
        CaptureCompletionQueue queue;
        CSoundCapture capture(engine, system, queue.Poster(), nullptr);
        capture.InitialiseOnce(0);
        if (!capture.ApplyCapture(1, 0, 1)) {
            state.SkipWithError(system.LastError().c_str());
            break;
        }
        const double start = ThreadCpuSeconds();
        test::PumpUntil(queue, capture, [&] { return capture.demodulatedCount >= buffers; });
        cpu += ThreadCpuSeconds() - start;
        handled += capture.demodulatedCount;
        calls = sink.records.size();
        capture.ShutDown();
    }
    unsetenv("ALSA_CONFIG_PATH");
    snd_config_update_free_global();
    const double perBuffer = handled ? cpu / handled : 0;
    state.counters["main_cpu_us_per_buffer"] = perBuffer * 1e6;
    state.counters["main_share_pct"] = 100.0 * perBuffer / kStereoBufferSeconds;
    state.counters["calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_MainThreadShareFileBackedAlsa)->Unit(benchmark::kMillisecond)->Iterations(3);

void WriteWav(const std::string& path, const std::vector<int16_t>& stereo) {
    SF_INFO info{};
    info.samplerate = 11025;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_writef_short(file, stereo.data(), static_cast<sf_count_t>(stereo.size() / 2));
    sf_close(file);
}

void BM_MainThreadShareRealTime(benchmark::State& state) {
    test::TempDir dir;
    WriteWav(dir / "rx.wav", StereoRecording());
    for (auto _ : state) {
        test::Collector sink;
        CEngine engine(&sink);
        SetUpEngine(engine);
        RecordedInput input(dir / "rx.wav");  // paced in real time
        CaptureCompletionQueue queue;
        CSoundCapture capture(engine, input, queue.Poster(), nullptr);
        capture.InitialiseOnce(0);
        capture.ApplyCapture(1, 0, 1);
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuSeconds();
        test::PumpUntil(queue, capture, [&] { return input.Finished() && queue.Pending() == 0; });
        const double cpu = ThreadCpuSeconds() - cpuStart;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        state.counters["main_share_pct"] = 100.0 * cpu / wall;
        state.counters["overruns"] = capture.overrunCount;
        state.counters["calls"] = static_cast<double>(sink.records.size());
        capture.ShutDown();
    }
}
BENCHMARK(BM_MainThreadShareRealTime)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

struct BenchHost : DispatchHost {
    DispatchSettings CurrentDispatchSettings() const override {
        DispatchSettings s;
        s.filter = "4711|^12[0-9]+$|ALARM.*Feuer";
        s.filterfct = 0;
        s.eliminatecalls = 1;
        s.cutvislist = 1;
        s.cutvislistnum = 500;
        return s;
    }
};

// A burst of 1,000 calls reaches the list and the dispatch in one go while capture runs in
// real time; the 32 buffers (1.5 s of two-channel audio) must carry the capture through it.
void BM_OverrunsDuringDispatchBurst(benchmark::State& state) {
    test::TempDir dir;
    WriteWav(dir / "rx.wav", StereoRecording());
    for (auto _ : state) {
        test::Collector sink;
        CEngine engine(&sink);
        SetUpEngine(engine);
        RecordedInput input(dir / "rx.wav");
        CaptureCompletionQueue queue;
        CSoundCapture capture(engine, input, queue.Poster(), nullptr);
        CMessageList list;
        CAliases aliases;
        BenchHost host;
        CMonitor monitor(list, aliases, host);
        capture.InitialiseOnce(0);
        capture.ApplyCapture(1, 0, 1);
        test::PumpUntil(queue, capture, [&] { return capture.demodulatedCount >= 20; });

        const auto burstStart = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < 1000; ++i) {
            CMsg msg;
            msg.kind = 1u << 4;
            msg.address = 1200000 + i % 300;  // repeats for the suppression to find
            msg.function = i & 3;
            msg.msgType = 2;
            msg.text = "ALARM " + std::to_string(i) + " Feuer in Halle " + std::to_string(i % 7);
            list.AddMessage(msg);
        }
        monitor.DispatchNewMessages();
        const double burst =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - burstStart).count();

        test::PumpUntil(queue, capture, [&] { return input.Finished() && queue.Pending() == 0; });
        state.counters["burst_ms"] = burst * 1e3;
        state.counters["overruns"] = capture.overrunCount;
        state.counters["entries"] = static_cast<double>(monitor.Entries().Count());
        capture.ShutDown();
    }
}
BENCHMARK(BM_OverrunsDuringDispatchBurst)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace varlo::bench
