// End to end through two driver instances: calls encoded, sent by the transmit side of one
// driver (its DTR trace), carried over a wire with clock offset, jitter, optional inversion
// and noise between calls, received by a second driver instance (a separate copy of the
// library) and brought out by the program's poll, fetch and assembler.
#include <gtest/gtest.h>

#include "collector.h"
#include "serial_receiver.h"
#include "serial_sim.h"
#include "serial_wire.h"

namespace varlo {
namespace {

using test::SecondInstancePath;
using test::Wire;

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
    ASSERT_TRUE(path.OpenAndCheckDriver(SecondInstancePath(KVX_LIBRARY)));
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
