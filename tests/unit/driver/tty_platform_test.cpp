// The Linux tty backend on a pseudo-terminal: refusing devices without modem lines, and the
// tick thread that drives the real driver logic, started and stopped with the port.
#include "tty_platform.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "driver_rig.h"

namespace kvx::test {
namespace {

struct Pty {
    int master = -1;
    int slave = -1;
    std::string name;
    Pty() {
        char buffer[256] = {};
        if (openpty(&master, &slave, buffer, nullptr, nullptr) == 0) {
            name = buffer;
        }
    }
    ~Pty() {
        if (master >= 0) {
            close(master);
        }
        if (slave >= 0) {
            close(slave);
        }
    }
};

uint16_t Ask(Driver& d, uint32_t code, std::vector<uint8_t> in = {}) {
    uint8_t out[2] = {0xFF, 0xFF};
    d.DeviceIoControl(code, in.data(), static_cast<uint32_t>(in.size()), out, 2, nullptr);
    return Get16(out);
}

TEST(TtyPlatform, DevicesWithoutModemLinesAreRefusedWithTheirName) {
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    TtyPlatform platform;
    platform.SetDevicePath(pty.name);
    ConfigManager cm;
    Driver driver(platform, cm);
    EXPECT_EQ(Ask(driver, KVX_REQ_PORT_SETUP, Rig::PortSetup(0x3F8, 4, 0)), 1);
    EXPECT_EQ(Ask(driver, KVX_REQ_OPEN_PORT, Rig::U16(1)), 0);
    EXPECT_NE(platform.LastError().find(pty.name), std::string::npos);
    EXPECT_FALSE(driver.HoldsIrq());
}

TEST(TtyPlatform, PortBasesMapToTheStandardDevicesAndUnknownBasesFail) {
    TtyPlatform platform;
    ConfigManager cm;
    Driver driver(platform, cm);
    EXPECT_EQ(Ask(driver, KVX_REQ_PORT_SETUP, Rig::PortSetup(0x1234, 4, 0)), 1);
    EXPECT_EQ(Ask(driver, KVX_REQ_OPEN_PORT, Rig::U16(1)), 0);
    EXPECT_NE(platform.LastError().find("no device"), std::string::npos);
    platform.SetDevicePath("/dev/nonexistent-varlo-tty");
    EXPECT_EQ(Ask(driver, KVX_REQ_OPEN_PORT, Rig::U16(1)), 0);
    EXPECT_NE(platform.LastError().find("/dev/nonexistent-varlo-tty"), std::string::npos);
}

TEST(TtyPlatform, TickThreadRunsTheReceiveSideUntilThePortCloses) {
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    TtyOptions options;
    options.requireModemLines = false;
    TtyPlatform platform(options);
    platform.SetDevicePath(pty.name);
    ConfigManager cm;
    Driver driver(platform, cm);
    ASSERT_EQ(Ask(driver, KVX_REQ_PORT_SETUP, Rig::PortSetup(0x3F8, 4, 0)), 1);
    ASSERT_EQ(Ask(driver, KVX_REQ_OPEN_PORT, Rig::U16(1)), 1);
    driver.DeviceIoControl(KVX_REQ_START_RECEIVE, nullptr, 0, nullptr, 0, nullptr);
    // Interrupts arrive (the watchdog sees them move); give a loaded machine ample time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (platform.TicksDelivered() < 200 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(platform.TicksDelivered(), 200u);
    for (int i = 0; i < 12; ++i) {
        Ask(driver, KVX_REQ_TRANSMIT_STATE);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(Ask(driver, KVX_REQ_OPEN_PORT, Rig::U16(0)), 0);  // joins the threads
    const uint64_t after = platform.TicksDelivered();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(platform.TicksDelivered(), after);
    // The port can be taken again.
    EXPECT_EQ(Ask(driver, KVX_REQ_OPEN_PORT, Rig::U16(1)), 1);
}

// Waits (generously, for a loaded machine) until `platform` has delivered `count` more ticks
// than `from`; false when they did not come within `seconds`.
bool TicksArrive(TtyPlatform& platform, uint64_t from, uint64_t count, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (platform.TicksDelivered() < from + count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct PtyDriver {
    Pty pty;
    TtyPlatform platform{[] {
        TtyOptions o;
        o.requireModemLines = false;  // a pseudo-terminal's lines read 0: a quiet line
        return o;
    }()};
    ConfigManager cm;
    Driver driver{platform, cm};
    PtyDriver() { platform.SetDevicePath(pty.name); }
    // What the program's ApplySettings does with the port.
    void OpenReceive(uint16_t rate) {
        ASSERT_EQ(Ask(driver, KVX_REQ_PORT_SETUP, Rig::PortSetup(0x3F8, 4, 0)), 1);
        ASSERT_EQ(Ask(driver, KVX_REQ_OPEN_PORT, Rig::U16(1)), 1);
        const auto config = Rig::Config(rate, 0, 2);
        driver.DeviceIoControl(KVX_REQ_CONFIGURE, config.data(), 12, nullptr, 0, nullptr);
        driver.DeviceIoControl(KVX_REQ_START_RECEIVE, nullptr, 0, nullptr, 0, nullptr);
    }
};

// A device that goes away (here the terminal's other side closes, as a USB adapter's tty
// hangs up when unplugged) marks the port lost until it is closed; then it can be opened
// again once a device is there.
TEST(TtyPlatform, AGoneDeviceMarksThePortLostUntilItIsClosed) {
    PtyDriver rig;
    ASSERT_FALSE(rig.pty.name.empty());
    rig.OpenReceive(1200);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(rig.platform.PortLost());
    close(rig.pty.master);
    rig.pty.master = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!rig.platform.PortLost() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(rig.platform.PortLost());
    EXPECT_NE(rig.platform.LastError().find("gone"), std::string::npos);
    EXPECT_EQ(Ask(rig.driver, KVX_REQ_OPEN_PORT, Rig::U16(0)), 0);
    EXPECT_FALSE(rig.platform.PortLost());
    // The device is back (a new terminal at the same place in this test's terms).
    Pty back;
    ASSERT_FALSE(back.name.empty());
    rig.platform.SetDevicePath(back.name);
    EXPECT_EQ(Ask(rig.driver, KVX_REQ_OPEN_PORT, Rig::U16(1)), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(rig.platform.PortLost());
    EXPECT_EQ(Ask(rig.driver, KVX_REQ_OPEN_PORT, Rig::U16(0)), 0);
}

// A quiet line after a reopen: the first tick writes no divisor, so the UART must still have
// the one it had, or the next tick comes seconds later and the receiver is deaf till then.
TEST(TtyPlatform, EveryReopenKeepsTheTicksComingOnAQuietLine) {
    PtyDriver rig;
    ASSERT_FALSE(rig.pty.name.empty());
    rig.OpenReceive(1200);
    ASSERT_TRUE(TicksArrive(rig.platform, 0, 200, 20));
    for (int reopen = 1; reopen <= 6; ++reopen) {
        SCOPED_TRACE(reopen);
        ASSERT_EQ(Ask(rig.driver, KVX_REQ_OPEN_PORT, Rig::U16(0)), 0);
        const uint64_t before = rig.platform.TicksDelivered();
        rig.OpenReceive(1200);
        // 20 ticks take well under 0.2 s; a UART without its divisor needs seconds for two.
        EXPECT_TRUE(TicksArrive(rig.platform, before, 20, 3)) << "deaf after the reopen";
    }
}

// A run of equal bits in a transmission changes no output for many ticks; those ticks must
// still run at their own time (batching them would delay the next DTR edge by several bits).
TEST(TtyPlatform, TransmitTicksAreNeverBatchedOnlyReceiveTicksAre) {
    PtyDriver rig;
    ASSERT_FALSE(rig.pty.name.empty());
    rig.OpenReceive(2400);
    // Receiving on a quiet line: the outputs stay put and the ticks run in batches.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rig.platform.TicksBatched() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(rig.platform.TicksBatched(), 0u);

    // Three all-ones codewords at 2400 bit/s: 96 bits without a DTR change.
    Rig packets;
    const auto packet = packets.Packet({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, 2400);
    ASSERT_EQ(Ask(rig.driver, KVX_REQ_START_TRANSMIT, packet), 1);
    // A receive tick already planned as batched may still be delivered first.
    ASSERT_TRUE(TicksArrive(rig.platform, rig.platform.TicksDelivered(), 10, 30));
    const uint64_t batchedBefore = rig.platform.TicksBatched();
    // Preamble (576 bits), sync word and the run of ones are through after about 720 ticks.
    ASSERT_TRUE(TicksArrive(rig.platform, rig.platform.TicksDelivered(), 900, 30));
    EXPECT_EQ(Ask(rig.driver, KVX_REQ_TRANSMIT_STATE), 3);  // still in the batches
    EXPECT_EQ(rig.platform.TicksBatched(), batchedBefore);
}

}  // namespace
}  // namespace kvx::test
