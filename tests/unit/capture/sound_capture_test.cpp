// Capture bookkeeping against an in-memory device: cardnum correction, the sample width
// decision, keeping and reopening the device, refused opens, and the fate of every buffer
// (demodulated, dropped as an overrun, given back unfilled, never allocated).
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "capture_support.h"

namespace varlo::test {
namespace {

// Declared ahead because FakeDevice keeps a reference to its system. FakeDevice's methods that
// touch the system's counters are defined after FakeSystem.
struct FakeSystem;

// An in-memory device. Buffers given to it wait in order until a test finishes them by hand, and
// every finish goes through the callback CSoundCapture passed to Open.
struct FakeDevice : CaptureDevice {
    FakeSystem& system;
    BufferDoneFn done;
    // Index and storage of each buffer added and not yet handed back. The front is the oldest.
    std::deque<std::pair<int, uint8_t*>> queued;
    // Periods the device claims to have lost. TakeLostBuffers returns them and resets to zero, so
    // each loss is reported once.
    uint32_t lost = 0;
    bool failed = false;

    FakeDevice(FakeSystem& s, BufferDoneFn d) : system(s), done(std::move(d)) {}
    ~FakeDevice() override;
    // Accepts every buffer. Allocation failures are tested through Options::allocate instead.
    bool AddBuffer(int index, uint8_t* data) override {
        queued.emplace_back(index, data);
        return true;
    }
    bool Start() override;
    void Reset() override;
    bool Close() override;
    uint32_t TakeLostBuffers() override { return std::exchange(lost, 0); }
    bool Failed() const override { return failed; }

    // The device finishes its oldest buffer with `bytes` of `fill`.
    void Finish(int bytes, uint8_t fill = 0) {
        ASSERT_FALSE(queued.empty());
        auto [index, data] = queued.front();
        queued.pop_front();
        std::memset(data, fill, CSoundCapture::kBufferBytes);
        done(index, bytes);
    }
};

// Counts every call the capture code makes and can refuse opens or starts. `device` points at the
// most recent open device so tests can drive it.
struct FakeSystem : CaptureSystem {
    std::vector<std::string> names;
    std::set<int> unnamed;            // DeviceName fails
    std::map<int, uint32_t> formats;  // missing = ReadFormats fails
    bool refuseOpen = false;
    bool refuseStart = false;
    // These counters only grow, so tests compare them with the number of opens, starts, resets and
    // closes they expect.
    int opens = 0, starts = 0, resets = 0, closes = 0;
    int lastDevice = -1;
    CaptureFormat lastFormat;
    // Not owning: the device lives in CSoundCapture's unique_ptr. The destructor clears this
    // pointer, so null means the capture has dropped the device.
    FakeDevice* device = nullptr;

    int DeviceCount() override { return static_cast<int>(names.size()); }
    bool DeviceName(int n, std::string& name) override {
        if (unnamed.count(n))
            return false;
        name = names[static_cast<size_t>(n)];
        return true;
    }
    bool ReadFormats(int n, uint32_t& f) override {
        auto it = formats.find(n);
        if (it == formats.end())
            return false;
        f = it->second;
        return true;
    }
    // Device number and format are recorded before any refusal, so tests can check what was asked
    // for even when the open fails.
    std::unique_ptr<CaptureDevice> Open(int n, const CaptureFormat& format,
                                        BufferDoneFn done) override {
        ++opens;
        lastDevice = n;
        lastFormat = format;
        if (refuseOpen)
            return nullptr;
        auto d = std::make_unique<FakeDevice>(*this, std::move(done));
        device = d.get();
        return d;
    }
};

// Clears the pointer only if it still names this device. A device destroyed after a newer one was
// opened must not erase the newer pointer.
FakeDevice::~FakeDevice() {
    if (system.device == this)
        system.device = nullptr;
}
// Counts every attempt, including refused ones. A refusal is reported only through the return
// value.
bool FakeDevice::Start() {
    ++system.starts;
    return !system.refuseStart;
}
// Hands each queued buffer back with 0 bytes, oldest first, then forgets them all. This is where
// the "32 come back unfilled" in the tests below comes from.
void FakeDevice::Reset() {
    ++system.resets;
    for (auto& [index, data] : queued)
        done(index, 0);
    queued.clear();
}
// Succeeds only once every buffer has been handed back, so closing without a prior Reset fails
// while buffers are queued.
bool FakeDevice::Close() {
    ++system.closes;
    return queued.empty();
}

// Gives "card 0" up to "card n-1", so a name's number matches its device index.
std::vector<std::string> Names(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        names.push_back("card " + std::to_string(i));
    return names;
}

class CaptureBookkeeping : public ::testing::Test {
  protected:
    // capture_ is declared last and so built after the engine, system and queue it takes. The body
    // runs afterwards and gives both devices all four low format bits, which the SampleWidth table
    // shows is enough for 16-bit samples.
    CaptureBookkeeping() : capture_(engine_, system_, queue_.Poster(), Recorder(), Fast()) {
        system_.names = Names(2);
        system_.formats = {{0, 0xF}, {1, 0xF}};
    }

    CSoundCapture::MessageFn Recorder() {
        return [this](int id) { messages_.push_back(id); };
    }
    static CSoundCapture::Options Fast() {
        CSoundCapture::Options o;
        o.closeSettle = std::chrono::milliseconds(0);
        return o;
    }
    // A zero timeout handles only what is already pending and returns how many completions that
    // was.
    int Pump() {
        return queue_.Pump([this](int i, int b) { capture_.OnCaptureBuffer(i, b); },
                           std::chrono::milliseconds(0));
    }
    // bufferInUse holds 0 or 1 per buffer, so the sum is the number of buffers still out.
    int InUse() const {
        int n = 0;
        for (uint8_t f : capture_.bufferInUse)
            n += f;
        return n;
    }
    // Stores the corrected card number back, as the caller of InitialiseOnce is expected to. The
    // ASSERTs return only from this helper.
    void StartCapture(int channels = 0) {
        capture_.cardnum = capture_.InitialiseOnce(0);
        ASSERT_TRUE(capture_.ApplyCapture(1, 0, channels));
        ASSERT_NE(system_.device, nullptr);
    }

    Collector sink_;
    CEngine engine_{&sink_};
    FakeSystem system_;
    CaptureCompletionQueue queue_;
    std::vector<int> messages_;
    CSoundCapture capture_;
};

struct CardCase {
    const char* name;
    int devices;
    int cardnum;
    int expected;
};

class CardnumCorrection : public ::testing::TestWithParam<CardCase> {};

// A default engine and no message callback suffice: only InitialiseOnce's return value is checked.
TEST_P(CardnumCorrection, FirstApplyCorrectsTheCardNumber) {
    const CardCase& c = GetParam();
    CEngine engine;
    FakeSystem system;
    system.names = Names(c.devices);
    CaptureCompletionQueue queue;
    CSoundCapture capture(engine, system, queue.Poster(), nullptr);
    EXPECT_EQ(capture.InitialiseOnce(c.cardnum), c.expected);
}

// With no devices the choice comes back unchanged. Otherwise any choice that is negative or not
// below min(count, 8) becomes 0. With 10 devices, 8 becomes 0 while 7 is kept.
INSTANTIATE_TEST_SUITE_P(Table, CardnumCorrection,
                         ::testing::Values(CardCase{"NoDeviceKeepsNone", 0, -1, -1},
                                           CardCase{"NoDeviceKeepsChoice", 0, 3, 3},
                                           CardCase{"NoneChosenBecomesFirst", 3, -1, 0},
                                           CardCase{"ValidChoiceKept", 3, 2, 2},
                                           CardCase{"ChoiceEqualToCountBecomesFirst", 3, 3, 0},
                                           CardCase{"ChoiceBeyondDevicesBecomesFirst", 3, 7, 0},
                                           CardCase{"NinthOfTenIsBeyondTheEightVisited", 10, 8, 0},
                                           CardCase{"EighthOfTenKept", 10, 7, 7},
                                           CardCase{"OtherNegativeMeansNone", 2, -5, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Device 1's name is unreadable and stays empty. Only the first eight names are read, so index 7
// is the last filled.
TEST_F(CaptureBookkeeping, DeviceNamesAreReadOnceUpToEightAndUnreadableOnesStayEmpty) {
    system_.names = Names(10);
    system_.unnamed = {1};
    EXPECT_EQ(capture_.InitialiseOnce(4), 4);
    EXPECT_EQ(capture_.deviceNames[0], "card 0");
    EXPECT_EQ(capture_.deviceNames[1], "");
    EXPECT_EQ(capture_.deviceNames[7], "card 7");

    // Later calls neither read the names again nor correct the number.
    system_.names = Names(1);
    system_.unnamed.clear();
    EXPECT_EQ(capture_.InitialiseOnce(5), 5);
    EXPECT_EQ(capture_.deviceNames[1], "");
}

// A choice of -1 with no devices is no error: no open is attempted and no message is shown.
TEST_F(CaptureBookkeeping, NoDeviceChosenOpensNothingAndSaysNothing) {
    system_.names.clear();
    capture_.InitialiseOnce(-1);
    EXPECT_FALSE(capture_.ApplyCapture(1, -1, 0));
    EXPECT_EQ(system_.opens, 0);
    EXPECT_TRUE(messages_.empty());
    EXPECT_FALSE(engine_.capturing);
}

struct WidthCase {
    const char* name;
    bool readable;
    uint32_t formats;
    // Value of eightBitSamples before the apply, which an unreadable format set must leave as it
    // was.
    int before;
    int expected;
};

class SampleWidth : public ::testing::TestWithParam<WidthCase> {};

// Only a format mask holding both 0x4 and 0x8 gives 16-bit samples. Channel setting 0 always asks
// for one channel.
TEST_P(SampleWidth, SixteenBitOnlyWhenMonoAndStereoAreBothOffered) {
    const WidthCase& c = GetParam();
    CEngine engine;
    FakeSystem system;
    system.names = Names(1);
    if (c.readable)
        system.formats[0] = c.formats;
    CaptureCompletionQueue queue;
    CSoundCapture::Options fast;
    fast.closeSettle = std::chrono::milliseconds(0);
    CSoundCapture capture(engine, system, queue.Poster(), nullptr, fast);
    engine.eightBitSamples = c.before;
    capture.InitialiseOnce(0);
    ASSERT_TRUE(capture.ApplyCapture(1, 0, 0));
    EXPECT_EQ(engine.eightBitSamples, c.expected);
    EXPECT_EQ(system.lastFormat.eightBit, c.expected == 1);
    EXPECT_EQ(system.lastFormat.channels, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, SampleWidth,
                         ::testing::Values(WidthCase{"MonoAndStereo", true, 0x4 | 0x8, 1, 0},
                                           WidthCase{"MonoOnlyEvenInMonoMode", true, 0x4, 0, 1},
                                           WidthCase{"StereoOnly", true, 0x8, 0, 1},
                                           WidthCase{"OtherBitsDoNotCount", true, 0x3 | 0x30, 0, 1},
                                           WidthCase{"UnreadableKeepsEightBit", false, 0, 1, 1},
                                           WidthCase{"UnreadableKeepsSixteenBit", false, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureBookkeeping, ReapplyingTheSameSettingsKeepsTheDeviceAndItsBuffers) {
    StartCapture();
    // The open queues all 32 buffers on the device.
    EXPECT_EQ(system_.device->queued.size(), 32u);
    FakeDevice* first = system_.device;

    EXPECT_TRUE(capture_.ApplyCapture(1, 0, 0));
    EXPECT_EQ(system_.device, first);
    EXPECT_EQ(system_.opens, 1);
    EXPECT_EQ(system_.resets, 0);
    EXPECT_EQ(first->queued.size(), 32u);
    EXPECT_TRUE(engine_.capturing);
    // Nothing was reset or finished, so no completion is waiting.
    EXPECT_EQ(Pump(), 0);
}

TEST_F(CaptureBookkeeping, ChangingChannelsReopensAndTheReturnedBuffersJoinTheNewDevice) {
    StartCapture(0);
    // This buffer's completion is now in the queue; the other 31 are still on the device.
    system_.device->Finish(2048);  // one filled buffer still waiting for the main thread

    // The reset hands those 31 back unfilled. Since the new device opens before any completion is
    // pumped, no buffer is free for it yet.
    EXPECT_TRUE(capture_.ApplyCapture(1, 0, 1));
    EXPECT_EQ(system_.opens, 2);
    EXPECT_EQ(system_.resets, 1);
    EXPECT_EQ(system_.lastFormat.channels, 2);
    // engine_.channels holds the setting as given, 1 for two channels.
    EXPECT_EQ(engine_.channels, 1);
    // Nothing was free at the open: all 32 are still on their way back.
    EXPECT_EQ(system_.device->queued.size(), 0u);

    // Pumping hands back all 32, and each is queued on the new device. The filled one is
    // demodulated first, not counted as an overrun.
    EXPECT_EQ(Pump(), 32);
    EXPECT_EQ(system_.device->queued.size(), 32u);
    EXPECT_EQ(capture_.overrunCount, 0u);
    EXPECT_EQ(capture_.demodulatedCount, 1u);  // the filled one; the 31 unfilled are not
}

TEST_F(CaptureBookkeeping, ChangingTheDeviceReopens) {
    StartCapture();
    // A different device number alone is enough to reset the old device and open the new one.
    EXPECT_TRUE(capture_.ApplyCapture(1, 1, 0));
    EXPECT_EQ(system_.lastDevice, 1);
    EXPECT_EQ(capture_.lastCaptureDevice, 1);
    EXPECT_EQ(system_.resets, 1);
}

TEST_F(CaptureBookkeeping, SwitchingCaptureOffClosesOnceAndLaterBuffersAreOverruns) {
    StartCapture();
    system_.device->Finish(2048);
    EXPECT_TRUE(capture_.ApplyCapture(0, 0, 0));
    EXPECT_FALSE(capture_.IsOpen());
    EXPECT_EQ(system_.closes, 1);
    // The second switch-off reports failure, as there is no device left.
    EXPECT_FALSE(capture_.ApplyCapture(0, 0, 0));  // nothing left to close

    // The filled buffer, arriving after the close, is counted as an overrun. The 31 handed back
    // unfilled are only freed.
    EXPECT_EQ(Pump(), 32);
    EXPECT_EQ(capture_.overrunCount, 1u);  // the filled buffer, not demodulated
    EXPECT_EQ(InUse(), 0);
    EXPECT_EQ(engine_.usesndcrd, 0);
}

// No device is kept after a refusal, so the next apply opens afresh instead of treating the
// settings as unchanged.
TEST_F(CaptureBookkeeping, RefusedOpenShowsTheMessageOnceAndTheNextApplyTriesAgain) {
    capture_.InitialiseOnce(0);
    system_.refuseOpen = true;
    EXPECT_FALSE(capture_.ApplyCapture(1, 0, 0));
    EXPECT_EQ(messages_, std::vector<int>{33471});
    EXPECT_FALSE(engine_.capturing);
    EXPECT_FALSE(capture_.IsOpen());

    system_.refuseOpen = false;
    EXPECT_TRUE(capture_.ApplyCapture(1, 0, 0));
    EXPECT_EQ(system_.opens, 2);
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(engine_.capturing);
}

// The buffers were queued before Start failed. They come back unfilled, are freed, and count as
// neither demodulated nor overrun.
TEST_F(CaptureBookkeeping, RefusedStartCountsAsARefusedOpen) {
    capture_.InitialiseOnce(0);
    system_.refuseStart = true;
    EXPECT_FALSE(capture_.ApplyCapture(1, 0, 0));
    EXPECT_EQ(messages_, std::vector<int>{33471});
    EXPECT_FALSE(capture_.IsOpen());
    EXPECT_EQ(Pump(), 32);  // the queued buffers came back unfilled
    EXPECT_EQ(InUse(), 0);
    EXPECT_EQ(capture_.overrunCount, 0u);
}

TEST_F(CaptureBookkeeping, FilledBufferIsDemodulatedAndQueuedAgain) {
    StartCapture();
    // The peak level confirms that the buffer was read as 16-bit samples: both bytes 0x10 give
    // 0x1010, i.e. 4112.
    system_.device->Finish(2048, 0x10);  // every 16-bit sample 0x1010
    EXPECT_EQ(Pump(), 1);
    EXPECT_EQ(engine_.peakLevel[0], 0x1010);
    EXPECT_EQ(capture_.demodulatedCount, 1u);
    EXPECT_EQ(system_.device->queued.size(), 32u);
    EXPECT_FALSE(capture_.processingBuffer);
}

// While a buffer is being demodulated, processingBuffer is set. Any completion handled then is
// counted as an overrun and its buffer is queued again without being read.
TEST_F(CaptureBookkeeping, CompletionDuringDemodulationIsAnOverrunAndQueuedAgainAfterwards) {
    SetUpTypes(engine_);
    StartCapture();
    const auto pcm = ToPcm16(RenderCalls({{1200, 4711, 0, 1, "123"}}));
    // Each assembled block (the call, then the noise) finishes another buffer and runs the
    // pending completions inside the demodulation, as a message box's loop would.
    struct Nesting : Collector {
        std::function<void()> nested;
        void UpdateAllViews() override {
            Collector::UpdateAllViews();
            if (nested)
                nested();
        }
    } sink;
    engine_.SetSink(&sink);
    int nestedHandled = 0;
    sink.nested = [&] {
        system_.device->Finish(2048);
        nestedHandled += Pump();
    };
    // Each buffer takes 1024 samples, i.e. 2048 bytes. The final chunk is padded with zeros, so
    // every completion reports full size.
    for (size_t pos = 0; pos < pcm.size(); pos += 1024) {
        std::vector<int16_t> chunk(1024, 0);
        std::copy(pcm.begin() + static_cast<long>(pos),
                  pcm.begin() + static_cast<long>(std::min(pcm.size(), pos + 1024)), chunk.begin());
        // The buffer is taken by hand rather than through Finish, so it can carry real audio
        // instead of a constant fill.
        auto [index, data] = system_.device->queued.front();
        system_.device->queued.pop_front();
        std::memcpy(data, chunk.data(), 2048);
        system_.device->done(index, 2048);
        Pump();
    }
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].address, 4711u);
    EXPECT_GE(nestedHandled, 1);
    // The counts are equal, so every completion handled inside the demodulation became an overrun
    // and none was demodulated.
    EXPECT_EQ(capture_.overrunCount, static_cast<uint32_t>(nestedHandled));
    // All buffers are queued again, including those dropped as overruns.
    EXPECT_EQ(system_.device->queued.size(), 32u);  // nothing lost for good
    EXPECT_FALSE(capture_.processingBuffer);
}

// A completion with 0 bytes only frees the buffer and queues it again.
TEST_F(CaptureBookkeeping, UnfilledBufferIsNeitherDemodulatedNorAnOverrun) {
    StartCapture();
    system_.device->Finish(0);
    EXPECT_EQ(Pump(), 1);
    EXPECT_EQ(capture_.demodulatedCount, 0u);
    EXPECT_EQ(capture_.overrunCount, 0u);
    EXPECT_EQ(system_.device->queued.size(), 32u);
}

TEST_F(CaptureBookkeeping, ShortLastBufferOfARecordingFeedsOnlyItsSamples) {
    StartCapture();
    auto [index, data] = system_.device->queued.front();
    system_.device->queued.pop_front();
    for (int i = 0; i < 1024; ++i) {
        // Only the first 100 bytes, i.e. 50 samples at 1000, are reported. A peak of 1000 rather
        // than 20000 proves the stale tail was never read. Bytes are written little-endian.
        const int16_t v = i < 50 ? 1000 : 20000;  // the rest is what the buffer held before
        data[2 * i] = static_cast<uint8_t>(v & 0xFF);
        data[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    system_.device->done(index, 100);
    Pump();
    EXPECT_EQ(engine_.peakLevel[0], 1000);
    EXPECT_EQ(capture_.demodulatedCount, 1u);
}

TEST_F(CaptureBookkeeping, EndOfStreamCompletesTheCallHeldByTheDecoders) {
    SetUpTypes(engine_);
    StartCapture();
    // A call with nothing after it: the decoder is still synchronised at the end.
    const auto pcm = ToPcm16(RenderCalls({{1200, 4711, 0, 1, "123"}}, 11025, 1, 0.0));
    // Each buffer reports exactly the bytes it holds, so the last one is short and there is no
    // padding to end the call.
    for (size_t pos = 0; pos < pcm.size(); pos += 1024) {
        auto [index, data] = system_.device->queued.front();
        system_.device->queued.pop_front();
        const size_t n = std::min<size_t>(1024, pcm.size() - pos);
        std::memcpy(data, &pcm[pos], n * 2);
        system_.device->done(index, static_cast<int>(n * 2));
        Pump();
    }
    EXPECT_TRUE(sink_.records.empty());
    // The end-of-stream completion, which carries no buffer, lets the decoders finish the call
    // they are still holding.
    system_.device->done(kEndOfStream, 0);
    Pump();
    ASSERT_EQ(sink_.records.size(), 1u);
    EXPECT_EQ(sink_.records[0].address, 4711u);
    EXPECT_EQ(sink_.records[0].text.substr(0, 3), "123");
}

TEST_F(CaptureBookkeeping, PeriodsTheDeviceLostAreCountedAsOverruns) {
    StartCapture();
    // The device-reported losses become overruns on the next completion, while the filled buffer
    // itself is still demodulated.
    system_.device->lost = 5;
    system_.device->Finish(2048);
    Pump();
    EXPECT_EQ(capture_.overrunCount, 5u);
    EXPECT_EQ(capture_.demodulatedCount, 1u);
}

// A failed device is reopened even when the settings are unchanged. The new device starts without
// the failure.
TEST_F(CaptureBookkeeping, FailedDeviceIsReopenedEvenWithUnchangedSettings) {
    StartCapture();
    system_.device->failed = true;
    EXPECT_TRUE(capture_.ApplyCapture(1, 0, 0));
    EXPECT_EQ(system_.opens, 2);
    EXPECT_FALSE(system_.device->failed);
}

TEST_F(CaptureBookkeeping, ClearedDeviceChoiceClosesAnOpenDevice) {
    StartCapture();
    // Clearing the choice closes the device and returns false without any message.
    EXPECT_FALSE(capture_.ApplyCapture(1, -1, 0));
    EXPECT_FALSE(capture_.IsOpen());
    EXPECT_TRUE(messages_.empty());
}

TEST(CaptureBuffers, BufferThatCouldNotBeAllocatedIsNeverQueued) {
    CEngine engine;
    FakeSystem system;
    system.names = Names(1);
    system.formats[0] = 0xF;
    CaptureCompletionQueue queue;
    int made = 0;
    CSoundCapture::Options options;
    // Allocations are numbered in buffer order. Buffers 3 and 7 get no storage, so they stay
    // marked in use and are never queued, leaving 30 on the device.
    options.allocate = [&made]() -> std::unique_ptr<uint8_t[]> {
        const int i = made++;
        if (i == 3 || i == 7)
            return nullptr;
        return std::make_unique<uint8_t[]>(2048);
    };
    CSoundCapture capture(engine, system, queue.Poster(), nullptr, options);
    capture.InitialiseOnce(0);
    ASSERT_TRUE(capture.ApplyCapture(1, 0, 0));
    EXPECT_EQ(capture.bufferInUse[3], 1);
    EXPECT_EQ(capture.bufferInUse[7], 1);
    EXPECT_EQ(system.device->queued.size(), 30u);
    for (auto& [index, data] : system.device->queued) {
        EXPECT_NE(index, 3);
        EXPECT_NE(index, 7);
    }
}

TEST_F(CaptureBookkeeping, ShutDownClosesAndLaterCompletionsOnlyCount) {
    StartCapture();
    system_.device->Finish(2048);
    capture_.ShutDown();
    // The null pointer shows that ShutDown destroyed the device.
    EXPECT_EQ(system_.device, nullptr);
    EXPECT_EQ(system_.closes, 1);
    EXPECT_FALSE(engine_.capturing);
    // All 32 come back after the close. The filled one counts as an overrun, and none are
    // demodulated.
    EXPECT_EQ(Pump(), 32);
    EXPECT_EQ(capture_.overrunCount, 1u);
    EXPECT_EQ(capture_.demodulatedCount, 0u);
}

}  // namespace
}  // namespace varlo::test
