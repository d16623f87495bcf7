// The serial receive path against a scripted driver: what OpenSerialPort sends, when the poll
// fetches and when it asks for the settings to be re-applied.
#include "serial_receiver.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "collector.h"

namespace varlo {
namespace {

// The scripted driver's own controls, found in the library the client loaded.
struct Fake {
    void (*reset)() = nullptr;
    void (*script)(uint32_t, const uint16_t*, uint32_t) = nullptr;
    void (*setDefault)(uint32_t, uint16_t) = nullptr;
    void (*setFetchCount)(uint16_t) = nullptr;
    uint32_t (*logSize)() = nullptr;
    uint32_t (*logCode)(uint32_t) = nullptr;
    uint32_t (*logInput)(uint32_t, uint8_t*, uint32_t) = nullptr;
    const char* (*devicePath)() = nullptr;

    struct Request {
        uint32_t code;
        std::vector<uint8_t> in;
    };
    std::vector<Request> Log() const {
        std::vector<Request> out;
        for (uint32_t i = 0; i < logSize(); ++i) {
            std::vector<uint8_t> in(64);
            in.resize(logInput(i, in.data(), 64));
            out.push_back({logCode(i), in});
        }
        return out;
    }
    std::vector<uint32_t> Codes() const {
        std::vector<uint32_t> codes;
        for (const auto& r : Log()) {
            codes.push_back(r.code);
        }
        return codes;
    }
};

class SerialPath : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(client.OpenDriver(FAKE_KVX_V27)) << client.LoadError();
        void* handle = dlopen(FAKE_KVX_V27, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        fake.reset = reinterpret_cast<void (*)()>(dlsym(handle, "fake_reset"));
        fake.script = reinterpret_cast<decltype(fake.script)>(dlsym(handle, "fake_script"));
        fake.setDefault =
            reinterpret_cast<decltype(fake.setDefault)>(dlsym(handle, "fake_set_default"));
        fake.setFetchCount =
            reinterpret_cast<decltype(fake.setFetchCount)>(dlsym(handle, "fake_set_fetch_count"));
        fake.logSize = reinterpret_cast<decltype(fake.logSize)>(dlsym(handle, "fake_log_size"));
        fake.logCode = reinterpret_cast<decltype(fake.logCode)>(dlsym(handle, "fake_log_code"));
        fake.logInput = reinterpret_cast<decltype(fake.logInput)>(dlsym(handle, "fake_log_input"));
        fake.devicePath =
            reinterpret_cast<decltype(fake.devicePath)>(dlsym(handle, "fake_device_path"));
        dlclose(handle);  // the client keeps its own reference
        fake.reset();
        path.SetCommandCallback([this](int id) { commands.push_back({id, polls}); });
    }

    // Runs `n` polls; every fetch shows up as a call of the sink's UpdateAllViews.
    void Poll(int n) {
        for (int i = 0; i < n; ++i) {
            ++polls;
            path.PollSerialReceiver();
            fetchesAtPoll.push_back(sink.updates);
        }
    }

    CKvxClient client;
    test::Collector sink;
    CEngine engine{&sink};
    CSerialReceiver path{client, engine};
    Fake fake;
    std::vector<std::pair<int, int>> commands;  // command id, poll number
    std::vector<int> fetchesAtPoll;
    int polls = 0;
};

TEST_F(SerialPath, SyncStateSequenceFetchesOnceWhenItFallsBackTo0) {
    // Each poll asks code 2 once, and a second time when the answer changed.
    const uint16_t sync[] = {0, 2, 2, 2, 1, 1, 0, 0};
    fake.script(2, sync, 8);
    fake.setFetchCount(3);
    Poll(5);
    EXPECT_EQ(fetchesAtPoll, (std::vector<int>{0, 0, 0, 0, 1}));
    int fetches = 0;
    for (uint32_t code : fake.Codes()) {
        fetches += code == KVX_REQ_FETCH_CODEWORDS;
    }
    EXPECT_EQ(fetches, 1);
    EXPECT_TRUE(commands.empty());
}

TEST_F(SerialPath, ACountBeyondTheBlockIsCutToWhatTheBlockHolds) {
    for (uint16_t claimed : {uint16_t{16385}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(claimed);
        fake.setFetchCount(claimed);
        CodewordBlock block;
        ASSERT_TRUE(client.FetchCodewords(block));
        EXPECT_EQ(block.count, CodewordBlock::kCapacity);
    }
}

TEST_F(SerialPath, EndOfATransmissionAppliesTheSettingsOnceWithoutASyncCheck) {
    // Code 10 is asked twice per poll: at the start and at the end.
    const uint16_t tx[] = {0, 3, 3, 3, 0, 0};
    fake.script(10, tx, 6);
    Poll(2);
    const size_t before = fake.Codes().size();
    Poll(1);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], std::make_pair(ID_APPLY_SETTINGS, 3));
    const auto codes = fake.Codes();
    EXPECT_EQ(std::vector<uint32_t>(codes.begin() + before, codes.end()),
              (std::vector<uint32_t>{KVX_REQ_TRANSMIT_STATE, KVX_REQ_TRANSMIT_STATE}));
    Poll(2);
    EXPECT_EQ(commands.size(), 1u);
}

TEST_F(SerialPath, OpenSerialPortSendsTheSettingsAsRecords) {
    SerialSettings s;
    s.port = 2;
    s.irq = 7;
    s.errcor = 1;
    s.usecom = 1;
    s.rxbitrate = 3;
    s.txdelay = 300;
    s.txinv = 1;
    s.pttinv = 0;
    s.rxline = 1;
    s.debug = 1;
    s.syncword = 0x12345678;
    s.comdevice = "/dev/ttyUSB0";
    engine.rateMask = 1;
    ASSERT_TRUE(path.OpenSerialPort(s));
    EXPECT_EQ(engine.rateMask, 7);
    EXPECT_STREQ(fake.devicePath(), "/dev/ttyUSB0");
    const auto log = fake.Log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].code, KVX_REQ_PORT_SETUP);
    EXPECT_EQ(log[0].in, (std::vector<uint8_t>{0xE8, 0x03, 12, 0, 2, 0}));
    EXPECT_EQ(log[1].code, KVX_REQ_OPEN_PORT);
    EXPECT_EQ(log[1].in, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(log[2].code, KVX_REQ_CONFIGURE);
    EXPECT_EQ(log[2].in,
              (std::vector<uint8_t>{0, 0, 0x2C, 0x01, 0x05, 0, 1, 0, 0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(log[3].code, KVX_REQ_START_RECEIVE);
}

struct RateCase {
    int rxbitrate;
    uint16_t rate;
    uint8_t mask;
};

class RateSettings : public SerialPath, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RateSettings, MapToTheDriverRateAndTheDecoderMask) {
    const RateCase c = GetParam();
    SerialSettings s;
    s.usecom = 1;
    s.rxbitrate = c.rxbitrate;
    engine.rateMask = 5;
    ASSERT_TRUE(path.OpenSerialPort(s));
    EXPECT_EQ(engine.rateMask, c.mask);
    const auto log = fake.Log();
    ASSERT_EQ(log[2].code, KVX_REQ_CONFIGURE);
    EXPECT_EQ(log[2].in[0] | log[2].in[1] << 8, c.rate);
}

INSTANTIATE_TEST_SUITE_P(Table, RateSettings,
                         ::testing::Values(RateCase{0, 2400, 4}, RateCase{1, 1200, 2},
                                           RateCase{2, 512, 1}, RateCase{3, 0, 7},
                                           RateCase{9, 0, 5}));

TEST_F(SerialPath, UsecomOffClosesThePortAndSendsNothingElse) {
    SerialSettings s;
    s.usecom = 0;
    fake.setDefault(KVX_REQ_OPEN_PORT, 0);
    EXPECT_TRUE(path.OpenSerialPort(s));
    const auto log = fake.Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].code, KVX_REQ_OPEN_PORT);
    EXPECT_EQ(log[1].in, (std::vector<uint8_t>{0, 0}));
}

TEST_F(SerialPath, RefusedPortSwitchesUsecomOff) {
    SerialSettings s;
    s.usecom = 1;
    fake.setDefault(KVX_REQ_OPEN_PORT, 0);
    EXPECT_FALSE(path.OpenSerialPort(s));
    EXPECT_EQ(s.usecom, 0);
    EXPECT_EQ(fake.Codes(), (std::vector<uint32_t>{KVX_REQ_PORT_SETUP, KVX_REQ_OPEN_PORT}));
}

TEST_F(SerialPath, IndexesOutsideTheTablesSendNoPort) {
    SerialSettings s;
    s.usecom = 1;
    s.port = 4;
    s.irq = -1;
    path.OpenSerialPort(s);
    EXPECT_EQ(fake.Log()[0].in, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(PortBaseFromIndex(3), 0x2E8);
    EXPECT_EQ(IrqFromIndex(0), 3);
}

TEST_F(SerialPath, ApplySettingsChecksTheDriverOnlyOnce) {
    SerialSettings s;
    s.usecom = 1;
    CKvxClient other;
    CEngine otherEngine;
    CSerialReceiver otherPath(other, otherEngine);
    EXPECT_TRUE(otherPath.ApplySerialSettings(s, FAKE_KVX_V27));
    EXPECT_TRUE(other.IsOpen());
    other.CloseDriver();
    EXPECT_TRUE(otherPath.ApplySerialSettings(s, FAKE_KVX_V27));
    EXPECT_FALSE(other.IsOpen());  // never reopened within a run
}

// The port's device goes (an unplugged adapter): the poll closes the port, says so once,
// tries it again every 2 s with the last settings and says when it is back.
TEST_F(SerialPath, ALostPortIsClosedReportedAndReopenedWhenItReturns) {
    void* handle = dlopen(FAKE_KVX_V27, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto setLost = reinterpret_cast<void (*)()>(dlsym(handle, "fake_set_port_lost"));
    dlclose(handle);
    ASSERT_NE(setLost, nullptr);
    std::vector<bool> told;
    path.SetPortLostCallback([&told](bool lost) { told.push_back(lost); });
    SerialSettings s;
    s.usecom = 1;
    s.comdevice = "/dev/ttyUSB7";
    ASSERT_TRUE(path.OpenSerialPort(s));
    Poll(3);
    EXPECT_FALSE(path.PortLost());
    fake.reset();
    setLost();
    Poll(1);
    EXPECT_TRUE(path.PortLost());
    EXPECT_EQ(told, std::vector<bool>{true});
    const auto closed = fake.Log();
    ASSERT_FALSE(closed.empty());
    EXPECT_EQ(closed.back().code, KVX_REQ_OPEN_PORT);
    EXPECT_EQ(closed.back().in, (std::vector<uint8_t>{0, 0}));
    // The device is still missing: the tries fail quietly, one every 20 polls.
    fake.reset();
    fake.setDefault(KVX_REQ_OPEN_PORT, 0);
    Poll(19);
    EXPECT_TRUE(fake.Codes().empty());
    Poll(1);
    EXPECT_EQ(fake.Codes(), (std::vector<uint32_t>{KVX_REQ_PORT_SETUP, KVX_REQ_OPEN_PORT}));
    EXPECT_EQ(fake.Log()[1].in, (std::vector<uint8_t>{1, 0}));
    EXPECT_TRUE(path.PortLost());
    EXPECT_EQ(told, std::vector<bool>{true});
    // Back: the next try opens it with the same device and settings.
    fake.reset();
    Poll(20);
    EXPECT_FALSE(path.PortLost());
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    EXPECT_STREQ(fake.devicePath(), "/dev/ttyUSB7");
    const auto codes = fake.Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), KVX_REQ_START_RECEIVE), codes.end());
    // Switched off while lost: nothing is waited for.
    setLost();
    Poll(1);
    EXPECT_TRUE(path.PortLost());
    s.usecom = 0;
    path.OpenSerialPort(s);
    EXPECT_FALSE(path.PortLost());
    EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));
}

// A driver that fails to load (or is out of date) is reported only once the serial
// receiver or transmitter is switched on, and only once.
TEST_F(SerialPath, DriverFailureIsToldOnlyWithTheSerialPathOn) {
    struct Case {
        const char* path;
        std::vector<int> usecom;  // one ApplySerialSettings each
        std::vector<int> messages;
    } cases[] = {
        {"/nonexistent/libkvx.so", {0, 0, 0}, {}},
        {"/nonexistent/libkvx.so", {0, 1, 1, 0, 1}, {kMsgDriverNotFound}},
        {"/nonexistent/libkvx.so", {1}, {kMsgDriverNotFound}},
        {FAKE_KVX_V26, {0, 1}, {kMsgDriverOutOfDate}},
        {FAKE_KVX_V27, {0, 1}, {}},
    };
    for (const Case& c : cases) {
        CKvxClient other;
        CEngine otherEngine;
        CSerialReceiver otherPath(other, otherEngine);
        std::vector<int> said;
        otherPath.SetMessageCallback([&said](int id) { said.push_back(id); });
        for (int on : c.usecom) {
            SerialSettings s;
            s.usecom = on;
            otherPath.ApplySerialSettings(s, c.path);
        }
        EXPECT_EQ(said, c.messages) << c.path;
    }
}

TEST_F(SerialPath, ShutdownClosesThePortThenTheDriver) {
    void* keep = dlopen(FAKE_KVX_V27, RTLD_NOW | RTLD_NOLOAD);  // to read the log afterwards
    ASSERT_NE(keep, nullptr);
    path.Shutdown();
    EXPECT_FALSE(client.IsOpen());
    const auto log = fake.Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].code, KVX_REQ_OPEN_PORT);
    EXPECT_EQ(log[0].in, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(log.back().code, KVX_REQ_SYSTEM_CLOSE);
    dlclose(keep);
}

}  // namespace
}  // namespace varlo
