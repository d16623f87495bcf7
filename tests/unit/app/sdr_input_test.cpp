// The monitor's SDR input on its own thread: an IQ recording of two channels decoded with
// each call under its channel's label, settings that cannot be used refused with a reason,
// and a live device through the real SoapySDR library (the test module) that goes away and
// comes back: the input says it was lost, reopens it by itself and decodes again.
#include "sdr_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "collector.h"
#include "iq_format.h"
#include "iq_scene.h"
#include "msg.h"
#include "temp_dir.h"

namespace varlo {
namespace {

constexpr double kRate = 1.024e6;
constexpr double kCenter = 440e6;
const std::vector<double> kChannels = {439.9875e6, 440.0625e6};

// Two channels, one call each, rendered to a cu8 file.
void WriteScene(const std::string& path) {
    IqSceneOptions o;
    o.sampleRate = kRate;
    o.center = kCenter;
    o.noise = 0.002;
    o.tunerPpm = 12;  // an uncalibrated tuner
    const test::Call first{1200, 1234567, 3, 2, "first channel"};
    const test::Call second{2400, 1654321, 1, 2, "second channel"};
    IqScene scene(o, kChannels,
                  {{{test::CallBits(first), 1200.0}}, {{test::CallBits(second), 2400.0}}});
    std::vector<std::complex<float>> samples(scene.Length() + static_cast<size_t>(kRate));
    scene.Render(samples.data(), samples.size());
    std::vector<uint8_t> bytes(samples.size() * IqSampleBytes(IqFormat::kCu8));
    ConvertFloatToIq(IqFormat::kCu8, samples.data(), samples.size(), bytes.data());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

SdrValues TwoChannels() {
    SdrValues v;
    v.usesdr = 1;
    v.rate = "1.024M";
    v.center = "440M";
    v.ch[0].freq = "439.9875M";
    v.ch[1].freq = "440062500";
    v.ch[1].label = "Fire dept";
    return v;
}

// What the input hands over, gathered for the test's thread.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CMsg> calls;
    std::vector<SdrInput::State> states;
    uint32_t received = 0;

    SdrInput::DeliverFn Deliver() {
        return [this](std::vector<CMsg>&& c, uint32_t r, uint32_t) {
            std::lock_guard lock(mutex);
            calls.insert(calls.end(), c.begin(), c.end());
            received += r;
            changed.notify_all();
        };
    }
    SdrInput::StateFn State() {
        return [this](const SdrInput::Status& s) {
            std::lock_guard lock(mutex);
            states.push_back(s.state);
            changed.notify_all();
        };
    }
    template <class Pred>
    bool WaitFor(Pred pred, int seconds = 60) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(seconds), pred);
    }
};

// An alpha call's text as shown, without the padding of its last character.
std::string TextOf(const CMsg& m) {
    return m.text.substr(0, m.text.find_last_not_of(' ') + 1);
}

std::string SourceOf(const CMsg& m) {
    return std::string(SourceName(m.Source()));
}

TEST(SdrInput, ReplayDecodesEveryChannelUnderItsLabel) {
    test::TempDir dir;
    const std::string path = dir.Path() + "/scene.cu8";
    WriteScene(path);
    SdrSetup setup;
    std::string error;
    ASSERT_TRUE(MakeSdrSetup(TwoChannels(), setup, error, true)) << error;
    Received got;
    SdrInput input(got.Deliver(), got.State());
    input.SetPaced(false);
    CEngine settings(nullptr);
    IqFileOptions replay;
    replay.path = path;
    replay.rate = kRate;
    replay.center = kCenter;
    ASSERT_TRUE(input.Start(setup, settings, &replay, error)) << error;
    ASSERT_TRUE(got.WaitFor(
        [&] { return !got.states.empty() && got.states.back() == SdrInput::State::kEnded; }));
    // The tuner's error was measured on the way, and each channel's carrier offset.
    const SdrInput::Status status = input.GetStatus();
    EXPECT_TRUE(status.error.measured);
    EXPECT_NEAR(status.error.ppm, 12, 2);
    ASSERT_EQ(status.offsets.size(), 2u);
    input.Stop();
    ASSERT_EQ(got.calls.size(), 2u);
    std::sort(got.calls.begin(), got.calls.end(),
              [](const CMsg& a, const CMsg& b) { return a.address < b.address; });
    EXPECT_EQ(TextOf(got.calls[0]), "first channel");
    EXPECT_EQ(SourceOf(got.calls[0]), "439.9875");
    EXPECT_EQ(TextOf(got.calls[1]), "second channel");
    EXPECT_EQ(SourceOf(got.calls[1]), "Fire dept");
    EXPECT_EQ(got.received, 2u);
    EXPECT_EQ(input.GetStatus().state, SdrInput::State::kOff);
}

TEST(SdrInput, SettingsThatCannotBeUsedAreRefusedWithAReason) {
    const struct {
        const char* what;
        void (*change)(SdrValues&);
        const char* says;
    } cases[] = {
        {"no channel", [](SdrValues& v) { v.ch[0].freq = v.ch[1].freq = ""; }, "no channel"},
        {"all off", [](SdrValues& v) { v.ch[0].on = v.ch[1].on = 0; }, "no channel"},
        {"bad frequency", [](SdrValues& v) { v.ch[1].freq = "440.0625X"; }, "channel 2"},
        {"bad rate", [](SdrValues& v) { v.rate = "fast"; }, "sample rate"},
        {"bad ppm", [](SdrValues& v) { v.ppm = "12 ppm"; }, "ppm"},
        {"bad label", [](SdrValues& v) { v.ch[0].label = "a\"b"; }, "label"},
        {"outside the band", [](SdrValues& v) { v.ch[1].freq = "441M"; }, "441"},
    };
    for (const auto& c : cases) {
        SdrValues v = TwoChannels();
        c.change(v);
        SdrSetup setup;
        std::string error;
        EXPECT_FALSE(MakeSdrSetup(v, setup, error)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
    // Channels switched off are left out; the centre defaults to between the channels.
    SdrValues v = TwoChannels();
    v.center.clear();
    v.ch[0].on = 0;
    v.ch[2].freq = "440.0125M";
    SdrSetup setup;
    std::string error;
    ASSERT_TRUE(MakeSdrSetup(v, setup, error)) << error;
    EXPECT_EQ(setup.receiver.frequencies, (std::vector<double>{440.0625e6, 440.0125e6}));
    EXPECT_EQ(setup.labels, (std::vector<std::string>{"Fire dept", "440.0125"}));
    EXPECT_GT(std::abs(setup.device.center - 440.0125e6), 20e3);
}

TEST(SdrInput, ALostDeviceIsReopenedWhenItComesBack) {
    setenv("SOAPY_SDR_PLUGIN_PATH", VARLO_SOAPY_MODULE_DIR, 1);
    test::TempDir dir;
    const std::string path = dir.Path() + "/scene.cu8";
    WriteScene(path);
    SdrValues v = TwoChannels();
    // The test device plays its file and then goes away as an unplugged one does; its file
    // is still there, so the next try finds it again: a replug.
    v.device = "driver=varlotest,file=" + path + ",speed=8";
    SdrSetup setup;
    std::string error;
    ASSERT_TRUE(MakeSdrSetup(v, setup, error)) << error;
    Received got;
    SdrInput input(got.Deliver(), got.State());
    CEngine settings(nullptr);
    ASSERT_TRUE(input.Start(setup, settings, nullptr, error)) << error;
    const bool twice = got.WaitFor([&] { return got.calls.size() >= 4; }, 120);
    input.Stop();
    ASSERT_TRUE(twice) << got.calls.size() << " calls";
    const std::vector<SdrInput::State> expected = {
        SdrInput::State::kRunning, SdrInput::State::kLost, SdrInput::State::kRunning};
    ASSERT_GE(got.states.size(), 3u);
    EXPECT_EQ(std::vector<SdrInput::State>(got.states.begin(), got.states.begin() + 3), expected);
    EXPECT_EQ(input.GetStatus().state, SdrInput::State::kOff);
}

TEST(SdrInput, AnUnknownDeviceIsSaidAndTriedAgain) {
    setenv("SOAPY_SDR_PLUGIN_PATH", VARLO_SOAPY_MODULE_DIR, 1);
    SdrValues v = TwoChannels();
    v.device = "driver=nosuchdriver";
    SdrSetup setup;
    std::string error;
    ASSERT_TRUE(MakeSdrSetup(v, setup, error)) << error;
    Received got;
    SdrInput input(got.Deliver(), got.State());
    CEngine settings(nullptr);
    ASSERT_TRUE(input.Start(setup, settings, nullptr, error));
    ASSERT_TRUE(got.WaitFor([&] { return !got.states.empty(); }, 30));
    EXPECT_EQ(got.states.front(), SdrInput::State::kFailed);
    EXPECT_FALSE(input.GetStatus().detail.empty());
    input.Stop();
}

}  // namespace
}  // namespace varlo
