// CPU per second of input of the SDR receiver at 2.4 MS/s, 1 and 8 channels, all three bit
// rates decoding on each channel, with calls on every channel. The counter "realtime" is
// seconds of input handled per CPU second (2 = half a core); "allocs" counts heap
// allocations during the timed loop (none in the steady state). BM_BandTap is the
// spectrum the window's waterfall reads, on the same thread, at the same rate.
#include <benchmark/benchmark.h>

#include <memory>

#include "alloc_counter.h"
#include "band_tap.h"
#include "collector.h"
#include "iq_scene.h"
#include "sdr_decoders.h"

namespace varlo::bench {
namespace {

constexpr double kRate = 2.4e6;
constexpr double kCenter = 440.0e6;

void BM_SdrReceiver(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    SdrReceiverConfig config;
    config.sampleRate = kRate;
    config.center = kCenter;
    for (int c = 0; c < channels; ++c)
        config.frequencies.push_back(kCenter - 700e3 + 200e3 * c);
    // Half a second of input with a call starting on every channel, in noise.
    IqSceneOptions scene;
    scene.sampleRate = kRate;
    scene.center = kCenter;
    scene.amplitude = 0.8f / static_cast<float>(channels);
    scene.noise = 0.01;
    scene.gapSeconds = 0.05;
    std::vector<std::vector<IqSceneCall>> calls(channels);
    for (int c = 0; c < channels; ++c)
        calls[c].push_back({test::CallBits({1200, 100000u + c, 0, 2, "benchmark"}), 1200});
    IqScene render(scene, config.frequencies, calls);
    std::vector<std::complex<float>> input(static_cast<size_t>(kRate / 2));
    render.Render(input.data(), input.size());

    test::Collector sink;
    CEngine settings;
    SdrDecoders decoders(config, settings, &sink);
    decoders.Process(input.data(), input.size());  // warm up: first estimates, first calls
    const size_t block = 16384;
    uint64_t allocations = AllocationCount();
    for (auto _ : state) {
        for (size_t i = 0; i + block <= input.size(); i += block)
            decoders.Process(input.data() + i, block);
    }
    allocations = AllocationCount() - allocations;
    const double seconds = static_cast<double>(input.size() / block * block) / kRate;
    state.counters["realtime"] = benchmark::Counter(
        seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["allocs"] = static_cast<double>(allocations);
}
BENCHMARK(BM_SdrReceiver)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_BandTap(benchmark::State& state) {
    IqSceneOptions scene;
    scene.sampleRate = kRate;
    scene.center = kCenter;
    scene.noise = 0.01;
    IqScene render(scene, {kCenter + 100e3}, {{}});
    std::vector<std::complex<float>> input(static_cast<size_t>(kRate / 2));
    render.Render(input.data(), input.size());
    BandTap tap(kRate);
    const size_t block = 16384;
    uint64_t allocations = AllocationCount();
    for (auto _ : state) {
        for (size_t i = 0; i + block <= input.size(); i += block)
            tap.Push(input.data() + i, block);
    }
    allocations = AllocationCount() - allocations;
    const double seconds = static_cast<double>(input.size() / block * block) / kRate;
    state.counters["realtime"] = benchmark::Counter(
        seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["allocs"] = static_cast<double>(allocations);
}
BENCHMARK(BM_BandTap)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varlo::bench
