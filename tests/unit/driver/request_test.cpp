// Request dispatch of the driver: answers, unknown codes, buffer-size checks, port opening
// and the control procedure.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "driver_rig.h"

namespace kvx::test {
namespace {

// Even with no port set up, transmit-ready answers 1 and the version answers 27, so these answers
// do not depend on any port state.
TEST(Requests, FixedAnswersBeforeAnyPortIsSet) {
    Rig rig;
    EXPECT_EQ(rig.Ask(KVX_REQ_SYNC_STATE), 0);
    EXPECT_EQ(rig.Ask(KVX_REQ_TRANSMIT_READY), 1);
    EXPECT_EQ(rig.Ask(KVX_REQ_PTT_STATE), 0);
    EXPECT_EQ(rig.Ask(KVX_REQ_TRANSMIT_STATE), 0);
    EXPECT_EQ(rig.Ask(KVX_REQ_VERSION), 27);
    EXPECT_EQ(rig.Ask(KVX_REQ_PNP_CONFIGURED), 0);
}

TEST(Requests, TestTextWithItsTerminator) {
    Rig rig;
    // The 257-byte output is far larger than needed and pre-filled with 0xAA, so the reported
    // count of 17 (16 characters plus the terminator) can be checked against the bytes actually
    // written.
    std::vector<uint8_t> out(257, 0xAA);
    uint32_t returned = 0;
    ASSERT_EQ(rig.driver.DeviceIoControl(KVX_REQ_TEST, nullptr, 0, out.data(), 257, &returned), 0u);
    EXPECT_EQ(returned, 17u);
    EXPECT_STREQ(reinterpret_cast<const char*>(out.data()), "Das ist ein Test");
    EXPECT_EQ(out[17], 0xAA);  // nothing written past the terminator
}

TEST(Requests, UnknownCodesAreNotSupported) {
    Rig rig;
    // Small codes and values near the top of the 32-bit range must all be refused, and the 0x5A
    // fill in out[0] shows that a refused request writes no output.
    for (uint32_t code : {14u, 15u, 50u, 0x7FFFFFFFu, 0xFFFFFFFEu}) {
        std::vector<uint8_t> out(2, 0x5A);
        EXPECT_EQ(rig.Request(code, {}, out), KVX_ERROR_NOT_SUPPORTED) << code;
        EXPECT_EQ(out[0], 0x5A) << code;
    }
}

// Both notifications take no input and no output buffer and still return 0.
TEST(Requests, SystemOpenAndCloseNotificationsDoNothing) {
    Rig rig;
    std::vector<uint8_t> none;
    EXPECT_EQ(rig.Request(KVX_REQ_SYSTEM_OPEN, {}, none), 0u);
    EXPECT_EQ(rig.Request(KVX_REQ_SYSTEM_CLOSE, {}, none), 0u);
}

// The code's minimum input and output lengths in bytes; a length of 0 skips the short-buffer check
// on that side.
struct SizeCase {
    uint32_t code;
    uint32_t in;
    uint32_t out;
};

class ShortBuffers : public ::testing::TestWithParam<SizeCase> {};

// For every layout, one byte short on either side must give KVX_ERROR_INSUFFICIENT_BUFFER, leave
// the output untouched, and leave the port state as it was.
TEST_P(ShortBuffers, OneByteShortIsRefusedAndChangesNothing) {
    const SizeCase c = GetParam();
    Rig rig;
    // A first port at 0x3F8 is set up here so that a refused PORT_SETUP for 0x2F8 can later be
    // shown to have left this base in place.
    ASSERT_EQ(rig.Ask(KVX_REQ_PORT_SETUP, Rig::PortSetup(0x3F8, 4, 2)), 1);
    // Requests whose input is parsed get valid contents: OPEN_PORT gets the 16-bit value 1 and
    // PORT_SETUP a real setup for 0x2F8. Every other code gets zeros of its stated length.
    const std::vector<uint8_t> fullIn = c.code == KVX_REQ_OPEN_PORT ? Rig::U16(1)
                                        : c.code == KVX_REQ_PORT_SETUP
                                            ? Rig::PortSetup(0x2F8, 3, 0)
                                            : std::vector<uint8_t>(c.in, 0);
    if (c.in > 0) {
        // Dropping the last byte leaves c.in - 1 bytes; for example, START_TRANSMIT gets 1283 of
        // its 1284.
        std::vector<uint8_t> in(fullIn.begin(), fullIn.end() - 1);
        std::vector<uint8_t> out(c.out, 0x5A);
        EXPECT_EQ(rig.Request(c.code, in, out), KVX_ERROR_INSUFFICIENT_BUFFER);
        for (uint8_t b : out) {
            EXPECT_EQ(b, 0x5A);
        }
    }
    if (c.out > 0) {
        // The input is complete and only the output is one byte short; for example,
        // FETCH_CODEWORDS gets 65539 bytes.
        std::vector<uint8_t> out(c.out - 1, 0x5A);
        EXPECT_EQ(rig.Request(c.code, fullIn, out), KVX_ERROR_INSUFFICIENT_BUFFER);
        for (uint8_t b : out) {
            EXPECT_EQ(b, 0x5A);
        }
    }
    // A refused open took no port; a refused port setup left 0x3F8 in place.
    EXPECT_FALSE(rig.driver.HoldsIrq());
    // This open succeeds only if none of the refused opens left a port claimed.
    EXPECT_EQ(rig.Ask(KVX_REQ_OPEN_PORT, Rig::U16(1)), 1);
    std::vector<uint8_t> none;
    // Starting reception writes the line control register of whichever base the setup chose. 0x01
    // at 0x3F8 and nothing at 0x2F8 prove that the refused setup never replaced the first base.
    ASSERT_EQ(rig.Request(KVX_REQ_START_RECEIVE, {}, none), 0u);
    EXPECT_GT(rig.platform.RunUntil(0.01), 0u);
    EXPECT_EQ(rig.platform.LineControl(0x3F8), 0x01);
    EXPECT_EQ(rig.platform.LineControl(0x2F8), 0x00);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ShortBuffers,
    ::testing::Values(SizeCase{KVX_REQ_TEST, 0, 17}, SizeCase{KVX_REQ_SYNC_STATE, 0, 2},
                      SizeCase{KVX_REQ_TRANSMIT_READY, 0, 2}, SizeCase{KVX_REQ_PTT_STATE, 0, 2},
                      SizeCase{KVX_REQ_START_TRANSMIT, 1284, 2}, SizeCase{KVX_REQ_CONFIGURE, 12, 0},
                      SizeCase{KVX_REQ_FETCH_CODEWORDS, 0, 65540},
                      SizeCase{KVX_REQ_PORT_SETUP, 6, 2}, SizeCase{KVX_REQ_TRANSMIT_STATE, 0, 2},
                      SizeCase{KVX_REQ_VERSION, 0, 2}, SizeCase{KVX_REQ_OPEN_PORT, 2, 2},
                      SizeCase{KVX_REQ_PNP_CONFIGURED, 0, 2}));

// With no PORT_SETUP there is no base to open, so the open answers 0 and no IRQ is taken.
TEST(OpenPort, BeforeAnyPortWasSetAnswers0) {
    Rig rig;
    EXPECT_EQ(rig.Ask(KVX_REQ_OPEN_PORT, Rig::U16(1)), 0);
    EXPECT_FALSE(rig.driver.HoldsIrq());
}

// A second open of a port that is already open answers 1 again and keeps the IRQ.
TEST(OpenPort, TwiceInARowAnswers1BothTimes) {
    Rig rig;
    ASSERT_EQ(rig.Ask(KVX_REQ_PORT_SETUP, Rig::PortSetup(0x3F8, 4, 2)), 1);
    EXPECT_EQ(rig.Ask(KVX_REQ_OPEN_PORT, Rig::U16(1)), 1);
    EXPECT_EQ(rig.Ask(KVX_REQ_OPEN_PORT, Rig::U16(1)), 1);
    EXPECT_TRUE(rig.driver.HoldsIrq());
}

// An OPEN_PORT value of 0 closes the port and answers 0.
TEST(OpenPort, CloseOnAnOpenPortAnswers0AndReleasesIt) {
    Rig rig;
    ASSERT_EQ(rig.Ask(KVX_REQ_PORT_SETUP, Rig::PortSetup(0x3F8, 4, 2)), 1);
    ASSERT_EQ(rig.Ask(KVX_REQ_OPEN_PORT, Rig::U16(1)), 1);
    EXPECT_EQ(rig.Ask(KVX_REQ_OPEN_PORT, Rig::U16(0)), 0);
    EXPECT_FALSE(rig.driver.HoldsIrq());
    // A packet is refused once the port is closed.
    EXPECT_EQ(rig.Ask(KVX_REQ_START_TRANSMIT, rig.Packet({}, 1200)), 0);
}

// The setup for 0x2F8 is accepted even though no device exists there; only the open finds the
// device missing.
TEST(OpenPort, MissingDeviceAnswers0) {
    Rig rig(0x1);  // only 0x3F8 exists
    ASSERT_EQ(rig.Ask(KVX_REQ_PORT_SETUP, Rig::PortSetup(0x2F8, 3, 2)), 1);
    EXPECT_EQ(rig.Ask(KVX_REQ_OPEN_PORT, Rig::U16(1)), 0);
    EXPECT_FALSE(rig.driver.HoldsIrq());
}

// The page allocation fails during the open, after the IRQ was taken, so the IRQ must be given
// back before the open answers 0.
TEST(OpenPort, BufferAllocationFailureHandsTheIrqBack) {
    Rig rig;
    ASSERT_EQ(rig.Ask(KVX_REQ_PORT_SETUP, Rig::PortSetup(0x3F8, 4, 2)), 1);
    rig.platform.FailPageAllocations(1);
    EXPECT_EQ(rig.Ask(KVX_REQ_OPEN_PORT, Rig::U16(1)), 0);
    EXPECT_FALSE(rig.driver.HoldsIrq());
    // Nothing is left behind that would block the next attempt.
    EXPECT_EQ(rig.Ask(KVX_REQ_OPEN_PORT, Rig::U16(1)), 1);
    EXPECT_TRUE(rig.driver.HoldsIrq());
}

// Each init message returns 0 on its own, and none of them claims an IRQ.
TEST(ControlProcedure, InitMessagesSucceedWithoutSettingUpAPort) {
    Rig rig;
    for (uint32_t m : {KVX_DEVICE_INIT, KVX_SYS_DYNAMIC_DEVICE_INIT, 0x02u, 0x40u}) {
        EXPECT_EQ(rig.driver.Control(m, 0, 0, nullptr), 0u) << m;
    }
    EXPECT_FALSE(rig.driver.HoldsIrq());
}

// The parameter block carries the code, input, input size, output, output size and returned count.
// Control sends it through the same dispatch as DeviceIoControl, so VERSION writes 27 into 2 bytes
// and code 14 gets the same refusal.
TEST(ControlProcedure, DeviceIoControlMessageDispatchesTheParameterBlock) {
    Rig rig;
    uint8_t out[2] = {};
    uint32_t returned = 0;
    KvxIoctlParams p{KVX_REQ_VERSION, nullptr, 0, out, 2, &returned};
    EXPECT_EQ(rig.driver.Control(KVX_W32_DEVICEIOCONTROL, 0, 0, &p), 0u);
    EXPECT_EQ(Get16(out), 27);
    EXPECT_EQ(returned, 2u);
    p.code = 14;
    EXPECT_EQ(rig.driver.Control(KVX_W32_DEVICEIOCONTROL, 0, 0, &p), KVX_ERROR_NOT_SUPPORTED);
}

// Each exit message gets a fresh Rig, so each one starts from a port that is open and receiving.
TEST(ControlProcedure, ExitMessagesReleaseThePort) {
    for (uint32_t m : {KVX_SYSTEM_EXIT, KVX_SYS_DYNAMIC_DEVICE_EXIT}) {
        Rig rig;
        rig.OpenReceive(1200);
        ASSERT_TRUE(rig.driver.HoldsIrq());
        EXPECT_EQ(rig.driver.Control(m, 0, 0, nullptr), 0u);
        EXPECT_FALSE(rig.driver.HoldsIrq());
        EXPECT_EQ(rig.platform.RunUntil(1.0), 0u);  // no interrupt reaches the driver
    }
}

// A harness that asks the driver (or the emulator) from inside a port callback, where the
// driver lock is held, gets KVX_ERROR_BUSY at once instead of waiting for itself.
TEST(Requests, FromInsideAPortCallbackTheDriverAnswersBusy) {
    // Each callback records the driver's answer, whether the IRQ is still held, and the emulated
    // time.
    struct Probe {
        Rig* rig = nullptr;
        std::vector<uint32_t> answers;
        std::vector<double> now;
        bool holds = false;
        void Ask() {
            std::vector<uint8_t> out(2);
            answers.push_back(rig->Request(KVX_REQ_SYNC_STATE, {}, out));
            holds = rig->driver.HoldsIrq();
            now.push_back(rig->platform.Now());
        }
        static uint8_t Input(void* context, double) {
            static_cast<Probe*>(context)->Ask();
            return 0;
        }
        static void Output(void* context, double, uint8_t) { static_cast<Probe*>(context)->Ask(); }
    };
    // Input reads and output writes are both called while the driver lock is held, so both paths
    // are probed.
    for (bool input : {true, false}) {
        SCOPED_TRACE(input ? "input callback" : "output callback");
        Rig rig;
        Probe probe;
        probe.rig = &rig;
        if (input) {
            rig.platform.SetInput(0x3F8, &Probe::Input, &probe);
        } else {
            rig.platform.SetOutput(0x3F8, &Probe::Output, &probe);
        }
        // Runs in a thread of its own so that a deadlock fails the test instead of hanging it.
        auto run = std::async(std::launch::async, [&] {
            rig.OpenReceive(1200);
            rig.platform.RunUntil(0.05);
        });
        if (run.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "a request from a port callback deadlocked";
            // std::_Exit ends the process without running destructors, because the future's
            // destructor would block on the stuck thread forever.
            std::_Exit(1);
        }
        // A non-empty list proves that the callbacks actually fired during the run.
        ASSERT_FALSE(probe.answers.empty());
        for (uint32_t answer : probe.answers) {
            EXPECT_EQ(answer, KVX_ERROR_BUSY);
        }
        EXPECT_TRUE(probe.holds);
        // Outside a callback the same request is answered.
        std::vector<uint8_t> out(2);
        EXPECT_EQ(rig.Request(KVX_REQ_SYNC_STATE, {}, out), 0u);
    }
}

}  // namespace
}  // namespace kvx::test
