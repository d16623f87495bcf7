// The driver client: loading by path and by environment, the fallbacks without a driver, the
// version check with its messages, and the real library's answers through the client.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "driver_transmitter.h"
#include "kvx_client.h"
#include "serial_receiver.h"

namespace varlo {
namespace {

// A failed load must leave the client usable: each wrapper returns a fixed fallback, 1 for the
// transmit-ready, port-setup and port-open calls and 0 or empty for the rest, so callers need no
// separate not-loaded check.
TEST(KvxClient, WithoutTheLibraryEveryWrapperAnswersItsFallback) {
    CKvxClient client;
    EXPECT_FALSE(client.OpenDriver("/nonexistent/dir/libkvx.so"));
    EXPECT_FALSE(client.LoadError().empty());
    EXPECT_FALSE(client.IsOpen());
    EXPECT_EQ(client.TransmitReady(), 1);
    EXPECT_EQ(client.SetPort(PortSetup{}), 1);
    EXPECT_EQ(client.OpenPort(1), 1);
    EXPECT_EQ(client.SyncState(), 0);
    EXPECT_EQ(client.StartTransmit(TransmitPacket{}), 0);
    EXPECT_EQ(client.TransmitState(), 0);
    EXPECT_EQ(client.Version(), 0);
    EXPECT_EQ(client.PttState(), 0);
    EXPECT_EQ(client.PnpConfigured(), 0);
    EXPECT_EQ(client.TestText(), "");
    CodewordBlock block;
    block.count = 77;
    // A failed fetch reports false and leaves the caller's block as it was, which the preset count
    // of 77 makes visible.
    EXPECT_FALSE(client.FetchCodewords(block));
    EXPECT_EQ(block.count, 77);  // untouched
    client.StartReceive();       // no effect, no crash
    client.Configure(DriverConfig{});
}

TEST(KvxClient, WithoutTheLibraryTheSerialPortOpensWithoutEffect) {
    CKvxClient client;
    CEngine engine;
    CSerialReceiver path(client, engine);
    std::vector<int> messages;
    path.SetMessageCallback([&](int id) { messages.push_back(id); });
    // A missing library yields exactly one driver-not-found message. Opening the serial port still
    // reports success and leaves usecom at 1, so the serial path can run on without a driver.
    EXPECT_FALSE(path.OpenAndCheckDriver("/nonexistent/libkvx.so"));
    EXPECT_EQ(messages, std::vector<int>{kMsgDriverNotFound});
    SerialSettings settings;
    settings.usecom = 1;
    EXPECT_TRUE(path.OpenSerialPort(settings));
    EXPECT_EQ(settings.usecom, 1);
    path.PollSerialReceiver();  // finds nothing
    EXPECT_EQ(path.lastSyncState, 0u);
    EXPECT_EQ(path.lastTransmitState, 0u);
}

TEST(DriverTransmitter, WithoutTheDriverACallIsAcceptedAndNothingIsSent) {
    CKvxClient client;
    CDriverTransmitter tx(client);
    // Without a driver the call is still accepted (1), but the driver's answer stays 0. Address
    // 0x200000 is refused before anything is sent.
    EXPECT_EQ(SendBeep(tx, 1200, 1234, 0), 1);
    EXPECT_EQ(tx.LastAnswer(), 0);
    EXPECT_EQ(SendBeep(tx, 1200, 0x200000, 0), 0);  // address out of range
}

TEST(DriverTransmitter, SendsThroughTheDriverOnceThePortIsOpen) {
    CKvxClient client;
    ASSERT_TRUE(client.OpenDriver(KVX_LIBRARY));
    // emuEnable answering 0 shows that no port is held yet; the later test sees 1 while one is
    // held.
    ASSERT_EQ(client.Harness().emuEnable(1u), 0u);
    CDriverTransmitter tx(client);
    EXPECT_EQ(SendNumeric(tx, 2400, 4711, 0, "0815"), 1);
    // A send before SetPort and OpenPort is accepted but refused by the driver, so LastAnswer is
    // separate from the return value.
    EXPECT_EQ(tx.LastAnswer(), 0);  // no port yet: refused
    PortSetup setup;
    setup.base = 0x3F8;
    ASSERT_EQ(client.SetPort(setup), 1);
    ASSERT_EQ(client.OpenPort(1), 1);
    EXPECT_EQ(SendNumeric(tx, 2400, 4711, 0, "0815"), 1);
    EXPECT_EQ(tx.LastAnswer(), 1);
    EXPECT_EQ(client.TransmitState(), 1);
    EXPECT_EQ(client.PttState(), 1);
    CharacterTable table;
    EXPECT_EQ(SendAlpha(tx, table, 2400, 4711, 0, "busy"), 1);
    // The first packet is still in transmission (transmit and PTT states both 1), so a second send
    // is refused by the driver.
    EXPECT_EQ(tx.LastAnswer(), 0);  // one packet at a time
}

// One driver library to check: the path to load, whether it should stay open, and the one message
// expected, with 0 meaning none.
struct VersionCase {
    const char* name;
    const char* path;
    bool open;
    int message;
};

class DriverCheck : public ::testing::TestWithParam<VersionCase> {};

TEST_P(DriverCheck, OnlyInterfaceVersion27IsKept) {
    const VersionCase& c = GetParam();
    CKvxClient client;
    CEngine engine;
    CSerialReceiver path(client, engine);
    std::vector<int> messages;
    path.SetMessageCallback([&](int id) { messages.push_back(id); });
    // A rejected library is also unloaded, so IsOpen must match the expected result, not just the
    // return value.
    EXPECT_EQ(path.OpenAndCheckDriver(c.path), c.open);
    EXPECT_EQ(client.IsOpen(), c.open);
    if (c.message == 0) {
        EXPECT_TRUE(messages.empty());
    } else {
        EXPECT_EQ(messages, std::vector<int>{c.message});
    }
}

// The name generator returns each case's name field, so each must be a valid test-name identifier.
INSTANTIATE_TEST_SUITE_P(
    Libraries, DriverCheck,
    ::testing::Values(VersionCase{"Real", KVX_LIBRARY, true, 0},
                      VersionCase{"Version26", FAKE_KVX_V26, false, kMsgDriverOutOfDate},
                      VersionCase{"Version28", FAKE_KVX_V28, false, kMsgDriverOutOfDate},
                      VersionCase{"Version27", FAKE_KVX_V27, true, 0},
                      VersionCase{"NoEntryPoint", KVX_NO_ENTRY, false, kMsgDriverNotFound},
                      VersionCase{"Missing", "/nonexistent/libkvx.so", false, kMsgDriverNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KvxClient, NoEntryPointIsNamedInTheLoadError) {
    CKvxClient client;
    EXPECT_FALSE(client.OpenDriver(KVX_NO_ENTRY));
    EXPECT_NE(client.LoadError().find("entry point"), std::string::npos);
}

TEST(KvxClient, EnvironmentPathIsTriedFirstWhenNoPathIsGiven) {
    setenv(kKvxPathVariable, FAKE_KVX_V26, 1);
    CKvxClient client;
    // With no argument, OpenDriver takes its path from the environment variable. Version 26 still
    // loads because the version check belongs to the serial receiver, not to OpenDriver.
    ASSERT_TRUE(client.OpenDriver());
    EXPECT_EQ(client.LoadedPath(), FAKE_KVX_V26);
    EXPECT_EQ(client.Version(), 26);
    client.CloseDriver();
    EXPECT_FALSE(client.IsOpen());
    // CloseDriver resets the reported version to 0, the same as the no-library fallback.
    EXPECT_EQ(client.Version(), 0);
    unsetenv(kKvxPathVariable);
}

TEST(KvxClient, RealLibraryAnswersThroughTheWrappers) {
    CKvxClient client;
    ASSERT_TRUE(client.OpenDriver(KVX_LIBRARY)) << client.LoadError();
    EXPECT_EQ(client.Version(), 27);
    EXPECT_EQ(client.TestText(), "Das ist ein Test");
    EXPECT_EQ(client.TransmitReady(), 1);
    // Code 14 is answered as not supported, and a version request with a one-byte output buffer is
    // refused as too small.
    EXPECT_EQ(client.Request(14, nullptr, 0, nullptr, 0), KVX_ERROR_NOT_SUPPORTED);
    uint8_t small[1];
    EXPECT_EQ(client.Request(KVX_REQ_VERSION, nullptr, 0, small, 1), KVX_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(client.Harness().HasEmulation());
}

TEST(KvxClient, CodeTwelveTwiceAnswers1AndUnloadingReleasesThePort) {
    CKvxClient client;
    ASSERT_TRUE(client.OpenDriver(KVX_LIBRARY));
    ASSERT_EQ(client.Harness().emuEnable(1u), 0u);
    EXPECT_EQ(client.OpenPort(1), 0);  // no port set yet
    PortSetup setup;
    setup.base = 0x3F8;
    EXPECT_EQ(client.SetPort(setup), 1);
    EXPECT_EQ(client.OpenPort(1), 1);
    // A second OpenPort on a port that is already open still answers 1.
    EXPECT_EQ(client.OpenPort(1), 1);
    EXPECT_EQ(client.Harness().emuEnable(1u), 1u);  // the port is held
    client.CloseDriver();
    // A fresh load starts from the initial state.
    ASSERT_TRUE(client.OpenDriver(KVX_LIBRARY));
    EXPECT_EQ(client.Harness().emuEnable(1u), 0u);
    EXPECT_EQ(client.OpenPort(1), 0);
}

TEST(KvxClient, PlugAndPlayStartNeedsAUartAtTheAllocatedPort) {
    // Only with present set to 0x3 is a UART found at the allocated base 0x2F8; with 0x1 the start
    // event, the configured flag and OpenPort all fail together.
    for (uint32_t present : {0x1u, 0x3u}) {
        CKvxClient client;
        ASSERT_TRUE(client.OpenDriver(KVX_LIBRARY));
        const KvxHarness& h = client.Harness();
        ASSERT_EQ(h.emuEnable(present), 0u);
        EXPECT_EQ(client.Control(KVX_PNP_NEW_DEVNODE, 7, 2), KVX_CR_SUCCESS);
        uint8_t io[60];
        uint32_t type = 0;
        EXPECT_EQ(h.cmResource(7, 0, &type, io, sizeof io), 60u);
        EXPECT_EQ(type, KVX_RES_IO);
        const uint16_t base = 0x2F8;
        const uint16_t irq = 3;
        h.cmSetAllocated(7, &base, 1, &irq, 1, 0);
        const bool uart = present == 0x3u;
        EXPECT_EQ(h.cmEvent(7, KVX_CONFIG_START), uart ? KVX_CR_SUCCESS : KVX_CR_FAILURE);
        EXPECT_EQ(client.PnpConfigured(), uart ? 1 : 0);
        EXPECT_EQ(client.OpenPort(1), uart ? 1 : 0);
    }
}

TEST(KvxClient, MissingDeviceMakesCodeTwelveAnswer0WithAReason) {
    CKvxClient client;
    ASSERT_TRUE(client.OpenDriver(KVX_LIBRARY));
    client.SetDevicePath("/dev/nonexistent-varlo-tty");
    PortSetup setup;
    EXPECT_EQ(client.SetPort(setup), 1);
    // SetPort succeeds with default settings, but OpenPort fails on the missing device, and
    // LastPlatformError names the path.
    EXPECT_EQ(client.OpenPort(1), 0);
    EXPECT_NE(client.LastPlatformError().find("/dev/nonexistent-varlo-tty"), std::string::npos);
    client.SetDevicePath("/dev/null");  // exists, but is no serial port
    // /dev/null opens but fails the terminal check, so it gives a different reason.
    EXPECT_EQ(client.OpenPort(1), 0);
    EXPECT_NE(client.LastPlatformError().find("not a terminal"), std::string::npos);
}

}  // namespace
}  // namespace varlo
