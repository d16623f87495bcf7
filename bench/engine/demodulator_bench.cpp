// Demodulator throughput: samples per second and the multiple of real time on one core,
// with all six decoders (two channels, automatic rate, filter on) and with one channel.
// Classic and enhanced demodulators. Also counts heap allocations inside the loop, which
// must be zero with no call decoded. The *_HealthOff runs give the cost of health measurement.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "alloc_counter.h"
#include "collector.h"

namespace varlo::bench {
namespace {

// A capture buffer's worth of noisy discriminator-like signal (bits at 1200 bit/s).
std::vector<uint8_t> Buffers(int channels, int count) {
    std::vector<uint8_t> bits;
    std::mt19937 rng(1);
    for (int i = 0; i < count * 1024 / channels; ++i)
        bits.push_back(rng() & 1u);
    std::vector<float> audio;
    BasebandOptions o;
    o.bitRate = 1200;
    RenderBaseband(bits, o, audio);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < static_cast<size_t>(count) * 1024 / channels; ++i) {
        const int16_t v = static_cast<int16_t>(audio[i] * 20000);
        for (int c = 0; c < channels; ++c) {
            bytes.push_back(static_cast<uint8_t>(v & 0xFF));
            bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        }
    }
    return bytes;
}

void Demodulate(benchmark::State& state, int channels, bool fir, uint8_t rateMask,
                uint8_t demod = 0, bool health = true) {
    test::Collector sink;
    auto engine = std::make_unique<CEngine>(&sink);
    engine->healthEnabled = health;
    engine->channels = channels == 2 ? 1 : 0;
    engine->firEnabled = fir;
    engine->rateMask = rateMask;
    engine->demod = demod;
    const int kBuffers = 64;
    const auto bytes = Buffers(channels, kBuffers);
    const uint64_t allocationsBefore = AllocationCount();
    for (auto _ : state) {
        for (int b = 0; b < kBuffers; ++b)
            engine->DemodulateBuffer(bytes.data() + 2048 * b);
    }
    const uint64_t allocations = AllocationCount() - allocationsBefore;
    const double samples = static_cast<double>(state.iterations()) * kBuffers * 1024;
    state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    // Real time of the processed audio: 11025 frames per second, `channels` samples a frame.
    state.counters["x_realtime"] =
        benchmark::Counter(samples / channels / CEngine::kSampleRate, benchmark::Counter::kIsRate);
    state.counters["allocations"] = static_cast<double>(allocations);
}

void BM_SixDecoders_TwoChannels_Auto_Fir(benchmark::State& s) {
    Demodulate(s, 2, true, 7);
}
void BM_ThreeDecoders_OneChannel_Auto_Fir(benchmark::State& s) {
    Demodulate(s, 1, true, 7);
}
void BM_ThreeDecoders_OneChannel_Auto_NoFir(benchmark::State& s) {
    Demodulate(s, 1, false, 7);
}
void BM_OneDecoder_OneChannel_1200_Fir(benchmark::State& s) {
    Demodulate(s, 1, true, 2);
}
// The enhanced demodulator (soft decisions; the filter setting does not apply).
void BM_SixDecoders_TwoChannels_Auto_Enhanced(benchmark::State& s) {
    Demodulate(s, 2, false, 7, 1);
}
void BM_ThreeDecoders_OneChannel_Auto_Enhanced(benchmark::State& s) {
    Demodulate(s, 1, false, 7, 1);
}
// Health measurement off, for its cost against the same runs above (on by default).
void BM_ThreeDecoders_OneChannel_Auto_Fir_HealthOff(benchmark::State& s) {
    Demodulate(s, 1, true, 7, 0, false);
}
void BM_ThreeDecoders_OneChannel_Auto_Enhanced_HealthOff(benchmark::State& s) {
    Demodulate(s, 1, false, 7, 1, false);
}
BENCHMARK(BM_ThreeDecoders_OneChannel_Auto_Fir_HealthOff);
BENCHMARK(BM_ThreeDecoders_OneChannel_Auto_Enhanced_HealthOff);
BENCHMARK(BM_SixDecoders_TwoChannels_Auto_Fir);
BENCHMARK(BM_SixDecoders_TwoChannels_Auto_Enhanced);
BENCHMARK(BM_ThreeDecoders_OneChannel_Auto_Enhanced);
BENCHMARK(BM_ThreeDecoders_OneChannel_Auto_Fir);
BENCHMARK(BM_ThreeDecoders_OneChannel_Auto_NoFir);
BENCHMARK(BM_OneDecoder_OneChannel_1200_Fir);

// Decoding real calls end to end (records allocated by the sink only).
void DecodeCalls(benchmark::State& state, uint8_t demod, bool health) {
    std::vector<float> audio;
    for (uint32_t rate : {512u, 1200u, 2400u}) {
        BasebandOptions o;
        o.bitRate = rate;
        RenderBaseband(test::CallBits({rate, 1234567, 3, 2, "Benchmark call"}), o, audio);
    }
    const auto pcm = test::ToPcm16(audio);
    size_t records = 0;
    for (auto _ : state) {
        test::Collector sink;
        auto engine = std::make_unique<CEngine>(&sink);
        engine->firEnabled = 1;
        engine->demod = demod;
        engine->healthEnabled = health;
        engine->DemodulateSamples(pcm.data(), pcm.size());
        engine->Flush();
        records = sink.records.size();
    }
    state.counters["calls"] = static_cast<double>(records);
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * pcm.size() / CEngine::kSampleRate,
        benchmark::Counter::kIsRate);
}
void BM_DecodeCalls_OneChannel_Auto_Fir(benchmark::State& s) {
    DecodeCalls(s, 0, true);
}
void BM_DecodeCalls_OneChannel_Auto_Fir_HealthOff(benchmark::State& s) {
    DecodeCalls(s, 0, false);
}
void BM_DecodeCalls_OneChannel_Auto_Enhanced(benchmark::State& s) {
    DecodeCalls(s, 1, true);
}
void BM_DecodeCalls_OneChannel_Auto_Enhanced_HealthOff(benchmark::State& s) {
    DecodeCalls(s, 1, false);
}
BENCHMARK(BM_DecodeCalls_OneChannel_Auto_Fir)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCalls_OneChannel_Auto_Fir_HealthOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCalls_OneChannel_Auto_Enhanced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCalls_OneChannel_Auto_Enhanced_HealthOff)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varlo::bench
