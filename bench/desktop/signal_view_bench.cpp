// The signal view's cost, offscreen on the main thread: a shown panel (table, diagnosis,
// scope, three eyes, history) on an engine that receives calls at all three rates without
// pause, run frame by frame as its timers would run it over five minutes of signal. Reported: the
// panel's CPU time per second of signal in percent of one core (the engine's own decoding
// is not counted), and the heap allocations per frame once the figures are steady (malloc,
// calloc and realloc of the whole process, Qt's included).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

#include "call_audio.h"
#include "engine.h"
#include "resource_texts.h"
#include "signal_view.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
}

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

extern "C" void* malloc(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t n, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}

using namespace varlo;

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Calls at 512, 1200 and 2400 bit/s one after the other with short pauses (about five
// minutes of signal).
std::vector<int16_t> Minute() {
    std::vector<test::Call> calls;
    for (int i = 0; i < 24; ++i) {
        const uint32_t rate = i % 3 == 0 ? 512u : i % 3 == 1 ? 1200u : 2400u;
        calls.push_back({rate, 100000u + static_cast<uint32_t>(i), 3, 2,
                         "Benchmark call for the signal view, number " + std::to_string(i)});
    }
    test::CallAudio a;
    a.level = 0.4;
    a.noise = 0.02;
    a.gap = 8000;
    a.invert = true;  // binary 0 the positive level, as a transmitter sends it
    std::vector<int16_t> pcm = test::RenderCallAudio(calls, a, 11);
    return pcm;
}

void BM_SignalViewAllPlots(benchmark::State& state) {
    static const std::vector<int16_t> pcm = Minute();
    test::Collector sink;
    CEngine engine(&sink);
    engine.firEnabled = 1;
    CSignalView view(engine, [] { return DiagnosisSettings{}; });
    view.resize(1280, 420);
    view.show();
    QApplication::processEvents();
    constexpr size_t kPerFrame = 11025 * CSignalView::kFrameMs / 1000;
    const size_t frames = pcm.size() / kPerFrame;
    double panelCpu = 0;
    uint64_t steadyAllocations = 0;
    size_t steadyFrames = 0;
    int64_t second = 0;
    for (auto _ : state) {
        for (size_t f = 0; f < frames; ++f) {
            engine.DemodulateSamples(pcm.data() + f * kPerFrame, kPerFrame);
            const uint64_t before = g_allocations.load();
            const double start = CpuSeconds();
            view.Frame(f % CSignalView::kTableEvery == 0);
            if (f % 10 == 0)
                view.HistoryStep(second++);
            QApplication::processEvents();  // the paints
            panelCpu += CpuSeconds() - start;
            // Steady: the second half, where the history and the table have their rows.
            if (f >= frames / 2) {
                steadyAllocations += g_allocations.load() - before;
                ++steadyFrames;
            }
        }
    }
    const double signalSeconds =
        static_cast<double>(frames * kPerFrame) / 11025.0 * static_cast<double>(state.iterations());
    state.counters["cpu_percent_of_core"] = 100.0 * panelCpu / signalSeconds;
    state.counters["allocs_per_frame"] =
        static_cast<double>(steadyAllocations) / static_cast<double>(steadyFrames);
    state.counters["calls"] = static_cast<double>(sink.records.size());
    state.counters["signal_seconds"] = signalSeconds;
}
BENCHMARK(BM_SignalViewAllPlots)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    res::SetLanguage(res::Language::kEnglish);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
