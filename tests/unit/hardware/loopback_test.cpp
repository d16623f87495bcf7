// End to end through two driver instances: calls encoded, sent by the transmit side of one
// driver (its DTR trace), carried over a wire with clock offset, jitter, optional inversion
// and noise between calls, received by a second driver instance (a separate copy of the
// library) and brought out by the program's poll, fetch and assembler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "collector.h"
#include "serial_receiver.h"
#include "serial_sim.h"

namespace varlo {
namespace {

namespace fs = std::filesystem;

// A copy of libkvx.so under another name: loaded next to the original it is a second,
// independent driver instance.
std::string SecondInstancePath() {
    static const std::string path = [] {
        const fs::path dir = fs::temp_directory_path() / ("varlo-kvx-" + std::to_string(getpid()));
        fs::create_directories(dir);
        const fs::path copy = dir / "libkvx-rx.so";
        fs::copy_file(KVX_LIBRARY, copy, fs::copy_options::overwrite_existing);
        return copy.string();
    }();
    return path;
}

struct Edge {
    double time;
    uint8_t level;
};

struct Wire {
    double clock = 1.0;  // time scale: 1.01 = a transmitter 1 % slow
    double jitter = 0;   // uniform, in bit periods
    bool invert = false;
    std::vector<Edge> edges;
    std::mt19937 rng{5};
    uint8_t level = 0;

    void Set(double t, uint8_t v) {
        if (v == level) {
            return;
        }
        edges.push_back({t, v});
        level = v;
    }
    // Slicer noise: random levels held for random times around the bit period.
    double Noise(double from, double seconds, double bitRate) {
        std::exponential_distribution<double> hold(bitRate / 1.5);
        std::bernoulli_distribution coin(0.5);
        double t = from;
        while (t < from + seconds) {
            Set(t, coin(rng));
            t += hold(rng);
        }
        return from + seconds;
    }
    // The transmitter's data line while PTT is on, from the driver's MCR trace. The first
    // 20 ms after PTT goes on are lost while the transmitter keys up (what the TX delay's
    // longer preamble is for).
    double Transmission(const std::vector<McrChange>& trace, int txinv, int pttinv, double from,
                        double bitRate) {
        std::uniform_real_distribution<double> u(-jitter, jitter);
        const double t0 = trace.front().time;
        double end = from;
        double keyed = -1;
        for (const McrChange& c : trace) {
            const bool ptt = (((c.mcr >> 1) & 1) ^ pttinv) != 0;
            if (!ptt) {
                continue;
            }
            if (keyed < 0) {
                keyed = c.time;
            }
            if (c.time < keyed + 0.02) {
                continue;
            }
            const uint8_t bit = static_cast<uint8_t>((c.mcr & 1) ^ txinv);
            const double t = from + (c.time - t0) * clock + u(rng) / bitRate;
            Set(std::max(t, edges.empty() ? t : edges.back().time), invert ? bit ^ 1 : bit);
            end = from + (c.time - t0) * clock;
        }
        return end;
    }
    size_t next = 0;
    uint8_t current = 0;
    uint8_t mask = 0x10;
    static uint8_t Input(void* context, double t) {
        auto* w = static_cast<Wire*>(context);
        while (w->next < w->edges.size() && w->edges[w->next].time <= t) {
            w->current = w->edges[w->next++].level;
        }
        return w->current ? w->mask : 0;
    }
};

struct LoopCase {
    const char* name;
    uint32_t rate;
    bool automatic;
    double clock;
    double jitter;
    bool invert;
    int txinv;
    int rxline;
};

class Loopback : public ::testing::TestWithParam<LoopCase> {};

TEST_P(Loopback, EveryCallComesOutOfTheSecondDriverOnce) {
    const LoopCase c = GetParam();
    const std::vector<test::Call> calls = {
        {c.rate, 1234567, 3, 2, "Loopback through two drivers"},
        {c.rate, 8 * 1000 + 5, 0, 1, "0815-4711 [U]"},
        {c.rate, 2097151, 1, 0, ""},
        {c.rate, 4711, 2, 2, "A longer alpha text that runs on into the next batch of the packet."},
    };
    Wire wire;
    wire.clock = c.clock;
    wire.jitter = c.jitter;
    wire.invert = c.invert;
    wire.mask = c.rxline ? 0x20 : 0x10;
    double t = wire.Noise(0, 0.7, c.rate);
    for (const test::Call& call : calls) {
        TransmitPacket packet;
        CharacterTable table;
        ASSERT_TRUE(BuildPacket(packet, table, call.bitRate, call.address, call.function, call.type,
                                call.text));
        DriverTxOptions o;
        o.libraryPath = KVX_LIBRARY;
        o.txinv = c.txinv;
        std::vector<McrChange> trace;
        std::string error;
        ASSERT_TRUE(TraceTransmission(packet, o, trace, error)) << error;
        t = wire.Transmission(trace, o.txinv, o.pttinv, t, c.rate);
        t = wire.Noise(t, 0.4, c.rate);
    }

    test::Collector sink;
    CEngine engine(&sink);
    engine.correctionLimit = 2;
    // Num, Beep, Alpha, Auto for function bits 0..3.
    engine.fct[0] = 1;
    engine.fct[1] = 0;
    engine.fct[2] = 2;
    engine.fct[3] = 3;
    CKvxClient client;
    CSerialReceiver path(client, engine);
    ASSERT_TRUE(path.OpenAndCheckDriver(SecondInstancePath()));
    const KvxHarness& h = client.Harness();
    ASSERT_EQ(h.emuEnable(1u), 0u);
    h.emuSetInput(0x3F8, &Wire::Input, &wire);
    SerialSettings settings;
    settings.port = 0;
    settings.usecom = 1;
    settings.errcor = 1;
    settings.rxline = c.rxline;
    settings.rxbitrate = c.automatic ? 3 : c.rate == 2400 ? 0 : c.rate == 1200 ? 1 : 2;
    ASSERT_TRUE(path.OpenSerialPort(settings));
    for (double poll = 0.1; poll < t + 1.0; poll += 0.1) {
        h.emuRunUntil(poll);
        path.PollSerialReceiver();
    }

    ASSERT_EQ(sink.records.size(), calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        const CMsg& m = sink.records[i];
        EXPECT_EQ(m.Source(), 0u);
        EXPECT_EQ(m.address, calls[i].address);
        EXPECT_EQ(m.function, calls[i].function);
        EXPECT_EQ(m.rateIndex, RateIndexFromBitRate(c.rate));
        EXPECT_EQ(m.msgType, static_cast<uint32_t>(calls[i].type));
        EXPECT_EQ(m.text.substr(0, calls[i].text.size()), calls[i].text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Wires, Loopback,
    ::testing::Values(LoopCase{"R512Fixed", 512, false, 1.01, 0.05, false, 0, 0},
                      LoopCase{"R1200Fixed", 1200, false, 0.99, 0.05, true, 0, 0},
                      LoopCase{"R2400Fixed", 2400, false, 1.01, 0.05, false, 1, 1},
                      LoopCase{"R512Auto", 512, true, 0.99, 0.05, true, 1, 0},
                      LoopCase{"R1200Auto", 1200, true, 1.01, 0.05, false, 0, 1},
                      LoopCase{"R2400Auto", 2400, true, 0.99, 0.05, true, 0, 0},
                      LoopCase{"R2400AutoJitter", 2400, true, 1.005, 0.12, false, 0, 0},
                      LoopCase{"R512AutoJitter", 512, true, 1.0, 0.15, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varlo
