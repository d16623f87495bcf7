// Plug and Play: the devnode registration the driver makes, and its configuration events.
#include <gtest/gtest.h>

#include "driver_rig.h"

namespace kvx::test {
namespace {

// An arbitrary devnode handle shared by these tests.
constexpr uint32_t kNode = 0x1234;

TEST(PnP, NewDevNodeAsDeviceLoaderRegistersPortsAndIrqs) {
    Rig rig;
    // Load type 2 registers the resources; as the next test shows, type 1 does not.
    EXPECT_EQ(rig.driver.Control(KVX_PNP_NEW_DEVNODE, kNode, 2, nullptr), KVX_CR_SUCCESS);
    ResourceDescriptor io;
    // The I/O descriptor is resource 0 and the IRQ descriptor resource 1; index 2 must not exist.
    ASSERT_TRUE(rig.configManager.Resource(kNode, 0, io));
    EXPECT_EQ(io.type, KVX_RES_IO);
    const std::vector<uint8_t> expectedIo = {
        4,    0,    12, 0, 0,    0,    0,    0,    0, 0, 0,    0,      // header
        0xFF, 0xFF, 8,  0, 0xF8, 0x03, 0xFF, 0x03, 0, 0, 0xFF, 0xFF,   // 0x3F8-0x3FF
        0xFF, 0xFF, 8,  0, 0xF8, 0x02, 0xFF, 0x02, 0, 0, 0xFF, 0xFF,   // 0x2F8-0x2FF
        0xFF, 0xFF, 8,  0, 0xE8, 0x03, 0xEF, 0x03, 0, 0, 0xFF, 0xFF,   // 0x3E8-0x3EF
        0xFF, 0xFF, 8,  0, 0xE8, 0x02, 0xEF, 0x02, 0, 0, 0xFF, 0xFF};  // 0x2E8-0x2EF
    EXPECT_EQ(io.data, expectedIo);
    ResourceDescriptor irq;
    ASSERT_TRUE(rig.configManager.Resource(kNode, 1, irq));
    EXPECT_EQ(irq.type, KVX_RES_IRQ);
    EXPECT_EQ(irq.data, (std::vector<uint8_t>{0, 0, 0, 0, 0xB8, 0x1E, 0, 0}));
    EXPECT_FALSE(rig.configManager.Resource(kNode, 2, irq));
}

TEST(PnP, OtherLoadTypesAnswerTheDefault) {
    Rig rig;
    // With no registration the devnode is unknown, so a later start event answers
    // KVX_CR_NO_SUCH_DEVNODE.
    EXPECT_EQ(rig.driver.Control(KVX_PNP_NEW_DEVNODE, kNode, 1, nullptr), KVX_CR_DEFAULT);
    EXPECT_EQ(rig.configManager.Event(kNode, KVX_CONFIG_START), KVX_CR_NO_SUCH_DEVNODE);
}

// One start scenario: the allocated I/O ranges and IRQs, the error the allocation reports, the
// platform's presence mask, the expected answer to the start event, and the expected configured
// flag.
struct StartCase {
    const char* name;
    std::vector<uint16_t> io;
    std::vector<uint16_t> irqs;
    uint32_t allocError;
    uint32_t present;
    uint32_t answer;
    uint16_t configured;
};

class PnPStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(PnPStart, TakesTheAllocatedPortOnlyWhenAUartIsThere) {
    const StartCase& c = GetParam();
    Rig rig(c.present);
    rig.driver.Control(KVX_PNP_NEW_DEVNODE, kNode, 2, nullptr);
    rig.configManager.SetAllocated(kNode, {c.io, c.irqs}, c.allocError);
    EXPECT_EQ(rig.configManager.Event(kNode, KVX_CONFIG_START), c.answer);
    // KVX_REQ_PNP_CONFIGURED answers 1 only after an accepted start. No port setup is made here,
    // so the open succeeds exactly when the start was accepted.
    EXPECT_EQ(rig.Ask(KVX_REQ_PNP_CONFIGURED), c.configured);
    // Without a port from either source the open fails.
    EXPECT_EQ(rig.Ask(KVX_REQ_OPEN_PORT, Rig::U16(1)), c.configured);
}

// Per these cases, a start is accepted only with one I/O range, an IRQ, a successful allocation
// and the presence mask 0xF. Otherwise it answers 0x13, or the allocation's own error when that
// fails.
INSTANTIATE_TEST_SUITE_P(
    Configurations, PnPStart,
    ::testing::Values(StartCase{"UartPresent", {0x2F8}, {3}, 0, 0xF, 0, 1},
                      StartCase{"UartMissing", {0x2F8}, {3}, 0, 0x1, 0x13, 0},
                      StartCase{"TwoIoRanges", {0x3F8, 0x2F8}, {4}, 0, 0xF, 0x13, 0},
                      StartCase{"NoIrq", {0x3F8}, {}, 0, 0xF, 0x13, 0},
                      StartCase{"AllocationFails", {0x3F8}, {4}, 0x1F, 0xF, 0x1F, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PnP, PortSetupAfterAStartChangesNothingNotEvenTheErrorLimit) {
    Rig rig;
    BitLine line;
    rig.platform.SetInput(0x3F8, &BitLine::Input, &line);
    rig.driver.Control(KVX_PNP_NEW_DEVNODE, kNode, 2, nullptr);
    rig.configManager.SetAllocated(kNode, {{0x3F8}, {4}}, 0);
    ASSERT_EQ(rig.configManager.Event(kNode, KVX_CONFIG_START), 0u);
    // Port setup still answers 1 but leaves the PnP port in use: reception stays on 0x3F8, and the
    // error limit stays 0.
    EXPECT_EQ(rig.Ask(KVX_REQ_PORT_SETUP, Rig::PortSetup(0x2F8, 3, 2)), 1);
    ASSERT_EQ(rig.Ask(KVX_REQ_OPEN_PORT, Rig::U16(1)), 1);
    rig.Configure(1200);
    std::vector<uint8_t> none;
    rig.Request(KVX_REQ_START_RECEIVE, {}, none);
    // A codeword with one wrong bit: stored as received, since the limit stayed 0.
    const uint32_t good = 0x4B5A0780u;
    std::vector<uint8_t> bits = Preamble(576);
    AppendWord(bits, 0x7CD215D8u);
    // One flipped bit, which a limit of 0 leaves uncorrected, so the word is stored exactly as
    // sent.
    AppendWord(bits, good ^ 0x100u);
    const double end = line.AddBits(bits, 0.05, 1200);
    rig.platform.RunUntil(end + 0.01);
    const Rig::Block block = rig.Fetch();
    ASSERT_EQ(block.count, 1);  // received on 0x3F8, not 0x2F8
    EXPECT_EQ(block.codewords[0], good ^ 0x100u);
}

TEST(PnP, StopAndRemoveReleaseThePortTestAndOthersAnswer) {
    // Both events release the IRQ, and a transmit start afterwards answers 0.
    for (uint32_t event : {KVX_CONFIG_STOP, KVX_CONFIG_REMOVE}) {
        Rig rig;
        rig.driver.Control(KVX_PNP_NEW_DEVNODE, kNode, 2, nullptr);
        rig.OpenReceive(1200);
        ASSERT_TRUE(rig.driver.HoldsIrq());
        EXPECT_EQ(rig.configManager.Event(kNode, event), 0u);
        EXPECT_FALSE(rig.driver.HoldsIrq());
        EXPECT_EQ(rig.Ask(KVX_REQ_START_TRANSMIT, rig.Packet({}, 1200)), 0);
    }
    Rig rig;
    rig.driver.Control(KVX_PNP_NEW_DEVNODE, kNode, 2, nullptr);
    // The test event answers 0; an unknown event number answers the default.
    EXPECT_EQ(rig.configManager.Event(kNode, KVX_CONFIG_TEST), 0u);
    EXPECT_EQ(rig.configManager.Event(kNode, 9), KVX_CR_DEFAULT);
}

}  // namespace
}  // namespace kvx::test
