// Cost of the driver's interrupt work and of the serial path: nanoseconds per SampleTick and
// per TransmitTick on the emulated clock, the tty backend's tick thread CPU share at 4800
// ticks/s on a pseudo-terminal, and the serial simulation's speed against real time.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "byte_layout.h"
#include "collector.h"
#include "config_manager.h"
#include "emulated_platform.h"
#include "kvx_api.h"
#include "kvx_driver.h"
#include "serial_sim.h"
#include "tty_platform.h"

namespace {

using namespace kvx;

uint16_t Ask(Driver& d, uint32_t code, std::vector<uint8_t> in = {}) {
    uint8_t out[2] = {};
    d.DeviceIoControl(code, in.data(), static_cast<uint32_t>(in.size()), out, 2, nullptr);
    return Get16(out);
}

void Open(Driver& d, uint16_t rate) {
    std::vector<uint8_t> setup(6);
    Put16(setup.data(), 0x3F8);
    Put16(setup.data() + 4, 2);
    Ask(d, KVX_REQ_PORT_SETUP, setup);
    Ask(d, KVX_REQ_OPEN_PORT, {1, 0});
    std::vector<uint8_t> config(12);
    Put16(config.data(), rate);
    Put16(config.data() + 2, 20);
    Put16(config.data() + 4, 2);
    d.DeviceIoControl(KVX_REQ_CONFIGURE, config.data(), 12, nullptr, 0, nullptr);
    d.DeviceIoControl(KVX_REQ_START_RECEIVE, nullptr, 0, nullptr, 0, nullptr);
}

// A data line of pseudo-random bits at 2400 bit/s (preamble first), as the input function.
struct Line {
    static uint8_t Input(void*, double t) {
        const auto bit = static_cast<uint64_t>(t * 2400);
        if (bit < 600) {
            return bit % 2 ? 0x10 : 0;
        }
        return ((bit * 2654435761u) >> 13) & 1 ? 0x10 : 0;
    }
};

// Each interrupt in receive mode: one SampleTick (plus the emulated UART around it).
void BM_SampleTick(benchmark::State& state) {
    EmulatedPlatform platform;
    ConfigManager cm;
    Driver driver(platform, cm);
    platform.Reset(1);
    platform.SetInput(0x3F8, &Line::Input, nullptr);
    Open(driver, 2400);
    double t = 0;
    uint64_t ticks = 0;
    for (auto _ : state) {
        t += 0.01;
        ticks += platform.RunUntil(t);
        if ((ticks & 0xFFFF) < 64) {
            std::vector<uint8_t> block(KVX_CODEWORD_BLOCK_SIZE);
            driver.DeviceIoControl(KVX_REQ_FETCH_CODEWORDS, nullptr, 0, block.data(),
                                   KVX_CODEWORD_BLOCK_SIZE, nullptr);
        }
    }
    state.counters["ns_per_tick"] = benchmark::Counter(
        static_cast<double>(ticks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<int64_t>(ticks));
}
BENCHMARK(BM_SampleTick)->Unit(benchmark::kMicrosecond);

// Each interrupt in transmit mode: one TransmitTick with its line-rule writes.
void BM_TransmitTick(benchmark::State& state) {
    EmulatedPlatform platform;
    ConfigManager cm;
    Driver driver(platform, cm);
    platform.Reset(1);
    Open(driver, 2400);
    std::vector<uint8_t> packet(KVX_TRANSMIT_PACKET_SIZE);
    for (int i = 0; i < 320; ++i) {
        Put32(packet.data() + 4 * i, 0x7A89C197u + i);
    }
    Put32(packet.data() + 1280, 2400);
    double t = 0;
    uint64_t ticks = 0;
    for (auto _ : state) {
        if (Ask(driver, KVX_REQ_TRANSMIT_STATE) == 0) {
            std::vector<uint8_t> none;
            Ask(driver, KVX_REQ_START_TRANSMIT, packet);
        }
        t += 0.01;
        ticks += platform.RunUntil(t);
    }
    state.counters["ns_per_tick"] = benchmark::Counter(
        static_cast<double>(ticks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<int64_t>(ticks));
}
BENCHMARK(BM_TransmitTick)->Unit(benchmark::kMicrosecond);

// The tty backend on a pseudo-terminal (it has no modem lines, so they read 0): receive mode
// at 2400 bit/s is 4800 ticks a second. Reports the tick thread's CPU time over wall time.
void BM_TtyTickThreadCpuShare(benchmark::State& state) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        state.SkipWithError("openpty failed");
        return;
    }
    TtyOptions options;
    options.requireModemLines = false;
    if (state.range(0) == 0) {
        options.batchNanoseconds = 0;  // one wake-up per tick, as during a transmission
    }
    TtyPlatform platform(options);
    platform.SetDevicePath(name);
    ConfigManager cm;
    Driver driver(platform, cm);
    Open(driver, 2400);
    double share = 0;
    double rate = 0;
    for (auto _ : state) {
        const int64_t cpu0 = platform.TickThreadCpuNanoseconds();
        const uint64_t ticks0 = platform.TicksDelivered();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        share = (platform.TickThreadCpuNanoseconds() - cpu0) / 1e9 / wall;
        rate = (platform.TicksDelivered() - ticks0) / wall;
    }
    Ask(driver, KVX_REQ_OPEN_PORT, {0, 0});
    close(master);
    close(slave);
    state.counters["cpu_share_percent"] = share * 100;
    state.counters["ticks_per_s"] = rate;
}
// Argument 1: receive ticks batched (the default); 0: a wake-up per tick.
BENCHMARK(BM_TtyTickThreadCpuShare)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// varlo-decode --via-serial on synthetic audio: a call every 30 s, the three rates in turn, 11025
// Hz. Reports how many seconds of audio pass per second of processing.
void BM_SerialSimRealTimeFactor(benchmark::State& state) {
    using namespace varlo;
    std::vector<float> audio;
    const uint32_t rates[3] = {512, 1200, 2400};
    for (int i = 0; i < 9; ++i) {
        std::vector<float> call;
        BasebandOptions o;
        o.bitRate = rates[i % 3];
        o.level = 0.4;
        RenderBaseband(test::CallBits({rates[i % 3], 1000u + i, 3, 2, "Benchmark call"}), o, call);
        audio.insert(audio.end(), call.begin(), call.end());
        audio.resize(static_cast<size_t>(11025) * 30 * (i + 1), 0.0f);
    }
    const auto pcm = test::ToPcm16(audio);
    const double seconds = pcm.size() / 11025.0;
    size_t records = 0;
    for (auto _ : state) {
        test::Collector sink;
        CEngine engine(&sink);
        SerialReceiverOptions o;
        o.libraryPath = KVX_LIBRARY;
        std::string error;
        auto rx = MakeSerialSimReceiver(engine, o, error);
        if (!rx) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (size_t at = 0; at < pcm.size(); at += 4096) {
            rx->Feed(pcm.data() + at, std::min<size_t>(4096, pcm.size() - at));
        }
        rx->Finish();
        records = sink.records.size();
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["calls"] = static_cast<double>(records);
}
BENCHMARK(BM_SerialSimRealTimeFactor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
