// The serial simulations the tools use: audio through an emulated port's receive side, a
// packet rendered from the driver's DTR line, real recordings, and live-port errors.
#include "serial_sim.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "collector.h"

namespace varlo {
namespace {

std::vector<CMsg> DecodeViaSerial(const std::vector<int16_t>& pcm, SerialReceiverOptions o) {
    test::Collector sink;
    CEngine engine(&sink);
    engine.correctionLimit = 2;
    o.libraryPath = KVX_LIBRARY;
    std::string error;
    auto rx = MakeSerialSimReceiver(engine, o, error);
    EXPECT_NE(rx, nullptr) << error;
    if (!rx) {
        return {};
    }
    // In pieces of odd sizes, as a file reader delivers them.
    for (size_t at = 0; at < pcm.size(); at += 3001) {
        rx->Feed(pcm.data() + at, std::min<size_t>(3001, pcm.size() - at));
    }
    rx->Finish();
    return sink.records;
}

std::vector<CMsg> DecodeViaSound(const std::vector<int16_t>& pcm) {
    test::Collector sink;
    CEngine engine(&sink);
    engine.correctionLimit = 2;
    engine.DemodulateSamples(pcm.data(), pcm.size());
    const std::vector<int16_t> quiet(30000, 0);
    engine.DemodulateSamples(quiet.data(), quiet.size());
    return sink.records;
}

struct RenderCase {
    const char* name;
    test::Call call;
    int txinv;
    int pttinv;
    int rxline;
    int rxRate;  // 0 automatic
};

class RenderedByTheDriver : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderedByTheDriver, DecodesToTheSameCallOnBothPaths) {
    const RenderCase& c = GetParam();
    TransmitPacket packet;
    CharacterTable table;
    ASSERT_TRUE(BuildPacket(packet, table, c.call.bitRate, c.call.address, c.call.function,
                            c.call.type, c.call.text));
    DriverTxOptions o;
    o.libraryPath = KVX_LIBRARY;
    o.txinv = c.txinv;
    o.pttinv = c.pttinv;
    std::vector<float> audio(3000, 0.0f);
    std::string error;
    ASSERT_TRUE(RenderViaDriver(packet, o, audio, error)) << error;
    // Silent outside the transmission: PTT gates the audio.
    EXPECT_EQ(audio[3000], 0.0f);
    EXPECT_EQ(audio.back(), 0.0f);
    const auto pcm = test::ToPcm16(audio);

    SerialReceiverOptions ro;
    ro.rxline = c.rxline;
    ro.rate = c.rxRate;
    ro.errcor = 1;
    for (const auto& records : {DecodeViaSerial(pcm, ro), DecodeViaSound(pcm)}) {
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].address, c.call.address);
        EXPECT_EQ(records[0].function, c.call.function);
        EXPECT_EQ(records[0].msgType, static_cast<uint32_t>(c.call.type));
        EXPECT_EQ(records[0].text.substr(0, c.call.text.size()), c.call.text);
    }
    EXPECT_EQ(DecodeViaSerial(pcm, ro)[0].Source(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RenderedByTheDriver,
    ::testing::Values(RenderCase{"Alpha512", {512, 1234567, 3, 2, "Via the driver"}, 0, 1, 0, 0},
                      RenderCase{"Numeric1200Dsr", {1200, 99999, 0, 1, "0815 4711"}, 0, 1, 1, 1200},
                      RenderCase{"Beep2400Inverted", {2400, 777, 1, 0, ""}, 1, 0, 0, 0},
                      RenderCase{
                          "Alpha2400Fixed", {2400, 2097151, 2, 2, "Fixed rate"}, 0, 1, 0, 2400}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SerialSim, SilenceAndNoiseDecodeNothing) {
    std::vector<int16_t> silence(11025 * 3, 0);
    EXPECT_TRUE(DecodeViaSerial(silence, {}).empty());
    std::mt19937 rng(3);
    std::normal_distribution<double> gauss(0, 4000);
    std::vector<int16_t> noise(11025 * 5);
    for (int16_t& s : noise) {
        s = static_cast<int16_t>(gauss(rng));
    }
    EXPECT_TRUE(DecodeViaSerial(noise, {}).empty());
}

TEST(SerialSim, MissingLibraryIsAnErrorNotACrash) {
    CEngine engine;
    SerialReceiverOptions o;
    o.libraryPath = "/nonexistent/libkvx.so";
    std::string error;
    EXPECT_EQ(MakeSerialSimReceiver(engine, o, error), nullptr);
    EXPECT_NE(error.find("libkvx.so"), std::string::npos);
    DriverTxOptions t;
    t.libraryPath = o.libraryPath;
    std::vector<float> out;
    error.clear();
    EXPECT_FALSE(RenderViaDriver(TransmitPacket{}, t, out, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(out.empty());
}

TEST(SerialSim, SecondSimulationOnTheSameLibraryFindsThePortInUse) {
    CEngine engine;
    SerialReceiverOptions o;
    o.libraryPath = KVX_LIBRARY;
    std::string error;
    auto first = MakeSerialSimReceiver(engine, o, error);
    ASSERT_NE(first, nullptr) << error;
    CEngine other;
    EXPECT_EQ(MakeSerialSimReceiver(other, o, error), nullptr);
    EXPECT_NE(error.find("in use"), std::string::npos);
    // The failed attempt left the first one's port alone.
    test::Collector sink;
    engine.SetSink(&sink);
    std::vector<float> audio(2000, 0.0f);
    BasebandOptions b;
    b.bitRate = 1200;
    b.level = 0.4;
    RenderBaseband(test::CallBits({1200, 4242, 3, 2, "still here"}), b, audio);
    const auto pcm = test::ToPcm16(audio);
    first->Feed(pcm.data(), pcm.size());
    first->Finish();
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].address, 4242u);
    first.reset();
    EXPECT_NE(MakeSerialSimReceiver(other, o, error), nullptr) << error;
}

TEST(SerialSim, WrongDriverVersionIsNamed) {
    CEngine engine;
    SerialReceiverOptions o;
    o.libraryPath = FAKE_KVX_V26;
    std::string error;
    EXPECT_EQ(MakeSerialSimReceiver(engine, o, error), nullptr);
    EXPECT_NE(error.find("version"), std::string::npos);
}

// --- real recordings -----------------------------------------------------------------------

std::vector<int16_t> ReadMono(const std::string& path, int& rate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) {
        return {};
    }
    std::vector<int16_t> all(static_cast<size_t>(info.frames) * info.channels);
    sf_read_short(f, all.data(), static_cast<sf_count_t>(all.size()));
    sf_close(f);
    std::vector<int16_t> mono;
    for (size_t i = 0; i < all.size(); i += info.channels) {
        mono.push_back(all[i]);
    }
    rate = info.samplerate;
    return mono;
}

struct RecordingCase {
    const char* file;
    int rate;
    uint32_t address;
    uint32_t function;
    const char* text;
};

class RealRecording : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(RealRecording, DecodesThroughTheSerialPathAtFixedAndAutomaticRate) {
    const RecordingCase& c = GetParam();
    const std::string path = std::string(VARLO_SAMPLES_DIR) + "/" + c.file;
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << "recordings not found at " << path;
    }
    int sampleRate = 0;
    const auto pcm = ReadMono(path, sampleRate);
    ASSERT_FALSE(pcm.empty());
    for (int rxRate : {0, c.rate}) {
        SCOPED_TRACE(rxRate);
        SerialReceiverOptions o;
        o.sampleRate = sampleRate;
        o.rate = rxRate;
        o.errcor = 1;
        const auto records = DecodeViaSerial(pcm, o);
        ASSERT_GE(records.size(), 1u);
        ASSERT_LE(records.size(), 2u);
        EXPECT_EQ(records[0].address, c.address);
        EXPECT_EQ(records[0].function, c.function);
        EXPECT_EQ(records[0].msgType, 2u);
        EXPECT_EQ(records[0].text.substr(0, std::string(c.text).size()), c.text);
        EXPECT_EQ(records[0].rateIndex, RateIndexFromBitRate(c.rate));
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, RealRecording,
                         ::testing::Values(RecordingCase{"pocsag_512.flac", 512, 273040, 3,
                                                         "512 B SIDE ZZZZZZ"},
                                           RecordingCase{"pocsag_1200.flac", 1200, 273040, 3,
                                                         "+++TIME=0008300324+++TIME=0008300324"},
                                           RecordingCase{"pocsag_2400.flac", 2400, 1022869, 1,
                                                         "+++TIME=0008300324+++TIME=0008300324"}),
                         [](const auto& info) { return "R" + std::to_string(info.param.rate); });

// --- live port -----------------------------------------------------------------------------

TEST(SerialDevice, MissingOrUnsuitableDevicesAreReportedNotCrashed) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    const std::string pty = name;
    for (const std::string& device :
         {std::string("/dev/nonexistent-varlo-tty"), std::string("/dev/null"), pty}) {
        SCOPED_TRACE(device);
        CEngine engine;
        SerialReceiverOptions o;
        o.libraryPath = KVX_LIBRARY;
        const std::atomic<bool> stop{true};
        std::string error;
        EXPECT_EQ(RunSerialDevice(engine, device, o, stop, error), 1);
        EXPECT_NE(error.find(device), std::string::npos) << error;
    }
    close(master);
    close(slave);
}

TEST(SerialDevice, MissingLibraryIsReported) {
    CEngine engine;
    SerialReceiverOptions o;
    o.libraryPath = "/nonexistent/libkvx.so";
    const std::atomic<bool> stop{true};
    std::string error;
    EXPECT_EQ(RunSerialDevice(engine, "/dev/ttyS0", o, stop, error), 1);
    EXPECT_NE(error.find("libkvx.so"), std::string::npos);
}

}  // namespace
}  // namespace varlo
