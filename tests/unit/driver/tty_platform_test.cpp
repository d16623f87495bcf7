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

}  // namespace
}  // namespace kvx::test
