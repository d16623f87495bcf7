// The SDR receiver end to end on rendered IQ: every call of every channel exactly, under a
// tuner error, without leaks between adjacent channels, nothing from noise; and the checks
// of a configuration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdr_rig.h"
#include "sdr_units.h"

namespace varlo::test {
namespace {

// Every scene and configuration here tunes to this centre, and the channel frequencies are given
// around it; for example, 439.9875 MHz is 12.5 kHz below it.
constexpr double kCenter = 440.0e6;

// Calls for channel `c`: a different address and text each, rates in turn.
std::vector<Call> CallsFor(size_t c, int count) {
    // The rate of call i on channel c is kRates[(c + i) % 3]. Channel 0 sends 1200, 2400 and 512,
    // and channel 1 starts at 2400, so with three calls each channel sends every rate once.
    static constexpr uint32_t kRates[3] = {1200, 2400, 512};
    std::vector<Call> calls;
    for (int i = 0; i < count; ++i) {
        const uint32_t rate = kRates[(c + i) % 3];
        // While count stays below 1000, the address 100000 + 1000*c + i is unique across channels,
        // so a call decoded on a neighbour's channel shows as a wrong address; channel 2, call 1
        // is 102001.
        calls.push_back({rate, static_cast<uint32_t>(100000 + 1000 * c + i), 3, 2,
                         "ch" + std::to_string(c) + " call " + std::to_string(i)});
    }
    return calls;
}

// Records are compared by index, so a dropped, duplicated or reordered call fails either the size
// check or a per-index check.
void ExpectExactly(const std::vector<CMsg>& got, const std::vector<Call>& sent, size_t channel) {
    ASSERT_EQ(got.size(), sent.size()) << "channel " << channel;
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(got[i].address, sent[i].address) << "channel " << channel << " call " << i;
        // The last codeword's unused bits come out as rendered fill characters.
        EXPECT_EQ(got[i].text.substr(0, sent[i].text.size()), sent[i].text)
            << "channel " << channel << " call " << i;
        // Only spaces may follow the sent text; npos also holds when the decoded text is exactly
        // as long as the sent one.
        EXPECT_EQ(got[i].text.find_first_not_of(' ', sent[i].text.size()), std::string::npos)
            << got[i].text;
        // 3 + channel matches the soleSource the rig gives each channel's engine, so this proves
        // which engine produced the record.
        EXPECT_EQ(got[i].Source(), 3 + channel);
        EXPECT_EQ(got[i].rateIndex, RateIndexFromBitRate(sent[i].bitRate));
    }
}

struct SceneCase {
    const char* name;
    std::vector<double> frequencies;
    double sampleRate;
    double tunerPpm;
    // storedPpm is the correction written into config.ppm, while tunerPpm is the error the scene
    // actually renders.
    double storedPpm;
    double noiseEbN0;  // 0: no noise
};

class SdrSceneTest : public ::testing::TestWithParam<SceneCase> {};

TEST_P(SdrSceneTest, EveryCallOfEveryChannelExactly) {
    const SceneCase& p = GetParam();
    SdrReceiverConfig config;
    config.sampleRate = p.sampleRate;
    config.center = kCenter;
    config.frequencies = p.frequencies;
    config.ppm = p.storedPpm;
    ASSERT_EQ(SdrReceiver::Check(config), "");
    IqSceneOptions scene;
    scene.sampleRate = p.sampleRate;
    scene.center = kCenter;
    scene.tunerPpm = p.tunerPpm;
    // The amplitudes sum to 0.8, so the carriers together stay below the converter's full scale;
    // eight channels get 0.1 each.
    scene.amplitude = 0.8f / static_cast<float>(p.frequencies.size());
    if (p.noiseEbN0 > 0)
        scene.noise = IqScene::NoiseForEbN0(p.noiseEbN0, 512, scene.amplitude, p.sampleRate);
    std::vector<std::vector<Call>> calls;
    for (size_t c = 0; c < p.frequencies.size(); ++c)
        calls.push_back(CallsFor(c, 3));
    // RunSdrScene pairs calls[c] with frequencies[c], so both lists must be in the same order.
    const SdrRun run = RunSdrScene(config, scene, p.frequencies, calls);
    for (size_t c = 0; c < p.frequencies.size(); ++c)
        ExpectExactly(run.perChannel[c], calls[c], c);
    // In AdjacentStoredPpmDoesTheRest the expected value is the whole 25 ppm, not the 2 ppm left
    // after the stored 23, so the reported error is the tuner's total.
    ASSERT_TRUE(run.error.measured);
    EXPECT_NEAR(run.error.ppm, p.tunerPpm, 0.5);
}

// Spaced(3, 439.9875e6, 12.5e3) gives 439.9875, 440.0 and 440.0125 MHz.
std::vector<double> Spaced(int count, double first, double spacing) {
    std::vector<double> f;
    for (int i = 0; i < count; ++i)
        f.push_back(first + i * spacing);
    return f;
}

// At 440 MHz, 30 ppm is about 13.2 kHz, which is more than half a 12.5 kHz spacing. The adjacent
// scenes therefore stay at ±3 ppm, about 1.3 kHz, or rely on the stored correction.
INSTANTIATE_TEST_SUITE_P(
    Scenes, SdrSceneTest,
    ::testing::Values(
        SceneCase{"TwoChannels", {439.9875e6, 439.9625e6}, 250e3, 0, 0, 0},
        SceneCase{"EightChannels50k", Spaced(8, 439.825e6, 50e3), 480e3, 0, 0, 0},
        SceneCase{"PlusThirtyPpm", {439.95e6, 440.05e6}, 250e3, 30, 0, 0},
        SceneCase{"MinusThirtyPpm", Spaced(4, 439.925e6, 50e3), 250e3, -30, 0, 0},
        SceneCase{"AdjacentPlusThreePpm", Spaced(3, 439.9875e6, 12.5e3), 250e3, 3, 0, 0},
        SceneCase{"AdjacentMinusThreePpm", Spaced(3, 439.9875e6, 12.5e3), 250e3, -3, 0, 0},
        SceneCase{"AdjacentStoredPpmDoesTheRest", Spaced(2, 439.9875e6, 12.5e3), 250e3, 25, 23, 0},
        SceneCase{"NoisyTwoChannels", {439.9875e6, 439.9625e6}, 250e3, 12, 0, 16},
        // Wide streams go through the filter bank first (bins 60 kHz apart): channels
        // halfway between two bins, pushed further by the tuner's error, and far out.
        SceneCase{"WideBetweenBinsPlusThirtyPpm",
                  {kCenter + 30e3, kCenter - 330e3, kCenter + 510e3},
                  1.2e6,
                  30,
                  0,
                  0},
        SceneCase{"WideBetweenBinsMinusThirtyPpm",
                  {kCenter + 30e3, kCenter - 330e3, kCenter + 510e3},
                  1.2e6,
                  -30,
                  0,
                  0},
        SceneCase{"WideNoisyEightChannels", Spaced(8, kCenter - 450e3, 120e3), 1.2e6, 12, 0, 20}),
    [](const auto& info) { return std::string(info.param.name); });

// With an empty call list the scene holds only noise, so any record on any of the four channels
// would be a false decode.
TEST(SdrNoiseTest, NoiseAloneGivesNoCall) {
    SdrReceiverConfig config;
    config.sampleRate = 250e3;
    config.center = kCenter;
    config.frequencies = Spaced(4, 439.9625e6, 25e3);
    IqSceneOptions scene;
    scene.sampleRate = config.sampleRate;
    scene.center = kCenter;
    scene.noise = 0.05;
    scene.gapSeconds = 20;  // 20 s of noise, no call
    const SdrRun run = RunSdrScene(config, scene, config.frequencies, {});
    for (const auto& records : run.perChannel)
        EXPECT_TRUE(records.empty());
}

// Only one of two adjacent channels transmits: the silent one must not decode it, whatever
// the tuner error within the narrowed range.
TEST(SdrLeakTest, AdjacentChannelDoesNotTakeItsNeighboursCalls) {
    // ±3 ppm lies within the narrowed search that SearchNarrowsForCloseChannels expects for a 12.5
    // kHz spacing.
    for (const double ppm : {-3.0, 3.0}) {
        SdrReceiverConfig config;
        config.sampleRate = 250e3;
        config.center = kCenter;
        config.frequencies = {439.9875e6, 440.0e6, 440.0125e6};
        IqSceneOptions scene;
        scene.sampleRate = config.sampleRate;
        scene.center = kCenter;
        scene.tunerPpm = ppm;
        scene.amplitude = 0.5f;
        // The empty lists keep each index paired with its frequency; only 440.0 MHz transmits.
        std::vector<std::vector<Call>> calls = {{}, CallsFor(1, 3), {}};
        const SdrRun run = RunSdrScene(config, scene, config.frequencies, calls);
        EXPECT_TRUE(run.perChannel[0].empty()) << ppm;
        EXPECT_TRUE(run.perChannel[2].empty()) << ppm;
        ExpectExactly(run.perChannel[1], calls[1], 1);
    }
}

TEST(SdrConfigTest, SearchNarrowsForCloseChannels) {
    SdrReceiverConfig config;
    config.frequencies = {440.0e6, 440.2e6};
    // With channels 200 kHz apart, the search keeps its full 30 ppm.
    EXPECT_DOUBLE_EQ(SdrReceiver::SearchPpm(config), 30);
    config.frequencies = {440.0e6, 440.0125e6};
    const double narrowed = SdrReceiver::SearchPpm(config);
    // ppm times MHz gives Hz; for example, 3 ppm at 440.0125 MHz is about 1320 Hz.
    EXPECT_LT(narrowed * 440.0125, 6250);  // below half the spacing, in Hz
    EXPECT_GT(narrowed, 3);
}

TEST(SdrConfigTest, BadConfigurationsAreNamed) {
    struct Case {
        std::vector<double> frequencies;
        double rate;
        const char* says;
    };
    const Case cases[] = {
        {{}, 2.4e6, "no channel"},
        {Spaced(9, 439.9e6, 20e3), 2.4e6, "at most 8"},
        {{441.5e6}, 2.4e6, "outside the tuned band"},
        {{440.0e6, 440.001e6}, 2.4e6, "closer than 2 kHz"},
        {{440.0e6}, 100e3, "sample rate"},
    };
    for (const Case& c : cases) {
        SdrReceiverConfig config;
        config.sampleRate = c.rate;
        config.center = kCenter;
        config.frequencies = c.frequencies;
        EXPECT_THAT(SdrReceiver::Check(config), ::testing::HasSubstr(c.says));
    }
}

}  // namespace
}  // namespace varlo::test
