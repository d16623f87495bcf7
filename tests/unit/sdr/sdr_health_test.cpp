// The health figures of an SDR channel's decoders through the real receiver on rendered IQ
// with known noise: the Eb/N0 of the last call and of the last seconds as the scene was made,
// and the channel's level and the input's clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "collector.h"
#include "diagnosis.h"
#include "iq_scene.h"
#include "sdr_decoders.h"

namespace varlo::test {
namespace {

constexpr double kRate = 250e3;
constexpr double kCenter = 440.0e6;
constexpr double kChannel = 440.0125e6;

struct Heard {
    HealthSnapshot health;
    size_t calls = 0;
    // Per rate slot: blocks after which the decoder was synchronised or receiving.
    int synchronisedBlocks[kHealthRates] = {};
};

// Three calls at `rate` on one channel, rendered with `scene`'s noise and amplitude and fed
// to the decoders as a device delivers them.
Heard Listen(IqSceneOptions scene, uint32_t rate, bool health = true) {
    const std::vector<Call> calls = {{rate, 1234567, 3, 2, "Health of an SDR channel, one"},
                                     {rate, 4711, 0, 1, "0815 4711"},
                                     {rate, 99999, 3, 2, "the third call, a little longer"}};
    std::vector<IqSceneCall> sent;
    for (const Call& c : calls)
        sent.push_back({CallBits(c), static_cast<double>(rate)});
    scene.sampleRate = kRate;
    scene.center = kCenter;
    IqScene iq(scene, {kChannel}, {sent});
    SdrReceiverConfig config;
    config.sampleRate = kRate;
    config.center = kCenter;
    config.frequencies = {kChannel};
    Collector sink;
    CEngine settings(nullptr);
    settings.healthEnabled = health;
    SdrDecoders decoders(config, settings, &sink);
    std::vector<std::complex<float>> block(16384);
    Heard heard;
    for (size_t done = 0; done < iq.Length() + block.size(); done += block.size()) {
        iq.Render(block.data(), block.size());
        // The device's converter ends at full scale.
        for (auto& x : block)
            x = {std::clamp(x.real(), -1.0f, 1.0f), std::clamp(x.imag(), -1.0f, 1.0f)};
        decoders.Process(block.data(), block.size());
        decoders.Engine(0).TakeHealthSnapshot(heard.health);
        for (int r = 0; r < kHealthRates; ++r) {
            const DecoderState state = heard.health.rate[0][r].state;
            heard.synchronisedBlocks[r] +=
                state == DecoderState::kSynchronised || state == DecoderState::kReceiving;
        }
    }
    decoders.Flush();
    decoders.Engine(0).TakeHealthSnapshot(heard.health);
    heard.calls = sink.records.size();
    return heard;
}

struct SnrCase {
    uint32_t rate;
    double ebn0Db;
};

class SdrHealthSnr : public ::testing::TestWithParam<SnrCase> {};

TEST_P(SdrHealthSnr, CallAndRecentEbN0WithinOneDecibel) {
    const SnrCase& p = GetParam();
    IqSceneOptions scene;
    scene.noise = IqScene::NoiseForEbN0(p.ebn0Db, p.rate, scene.amplitude, kRate);
    const Heard heard = Listen(scene, p.rate);
    const RateHealth& h = heard.health.rate[0][HealthMeter::SlotOfRate(p.rate)];
    ASSERT_GE(h.calls, 1u);
    ASSERT_TRUE(h.hasCallSnr);
    EXPECT_NEAR(h.callSnrDb, p.ebn0Db, 1.0);
    ASSERT_TRUE(h.hasRecentSnr);
    EXPECT_NEAR(h.recentSnrDb, p.ebn0Db, 1.0);
}

// From a little above where this path takes codewords at all (near 11, 9 and 8 dB at 512,
// 1200 and 2400 bit/s; 95 % of calls arrive from about 13, 11 and 9 dB) to 20 dB: below it
// no codeword is accepted and there is nothing to measure.
std::vector<SnrCase> SnrCases() {
    return {{512, 12},  {512, 16},  {512, 20},  {1200, 10}, {1200, 15},
            {1200, 20}, {2400, 10}, {2400, 15}, {2400, 20}};
}

INSTANTIATE_TEST_SUITE_P(Ladder, SdrHealthSnr, ::testing::ValuesIn(SnrCases()),
                         [](const auto& info) {
                             return std::to_string(info.param.rate) + "_" +
                                    std::to_string(static_cast<int>(info.param.ebn0Db)) + "dB";
                         });

// The channel's power in dB of the input's full scale (a carrier's amplitude 0.1 is -20 dB),
// higher for a stronger signal, and the input's samples at full scale counted as clipped.
TEST(SdrHealthLevel, ChannelPowerAndInputClipping) {
    const struct {
        float amplitude;
        double rmsDbfs;
        bool clipped;
    } cases[] = {
        {0.03f, -30.5, false},
        {0.1f, -20.0, false},
        {0.5f, -6.0, false},
        {1.0f, 0.0, true},
    };
    float previous = -200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amplitude);
        IqSceneOptions scene;
        scene.amplitude = c.amplitude;
        scene.noise = 1e-4;
        scene.gapSeconds = 0.1;  // the carrier is on nearly all the time
        const Heard heard = Listen(scene, 1200);
        EXPECT_EQ(heard.calls, 3u);
        const LevelHealth& l = heard.health.level[0];
        ASSERT_GT(l.samples, 0u);
        const double rms = 10 * std::log10(l.sumSquares / static_cast<double>(l.samples));
        EXPECT_NEAR(rms, c.rmsDbfs, 1.0);
        EXPECT_NEAR(l.rmsDbfs, c.rmsDbfs, 1.0);
        EXPECT_GE(l.peakDbfs, l.rmsDbfs);
        EXPECT_GT(l.rmsDbfs, previous);
        previous = l.rmsDbfs;
        EXPECT_EQ(l.clipped != 0, c.clipped) << l.clipped;
    }
}

// A channel a little above its decoding limit is named weak, with the margin over the limit
// of this path (the Eb/N0 at which 95 % of calls arrive, measured by bench/sdr/iq_knee as
// the scene sets it), not over a sound demodulator's.
TEST(SdrHealthDiagnosis, WeakSignalMarginOverTheChannelsOwnLimit) {
    const struct {
        uint32_t rate;
        double limitDb;
    } cases[] = {{512, 13.25}, {1200, 11.25}, {2400, 9.25}};
    for (const auto& c : cases) {
        for (const double above : {1.5, 4.0}) {
            const double ebn0 = c.limitDb + above;
            SCOPED_TRACE(std::to_string(c.rate) + " at " + std::to_string(ebn0) + " dB");
            IqSceneOptions scene;
            scene.noise = IqScene::NoiseForEbN0(ebn0, c.rate, scene.amplitude, kRate);
            const Heard heard = Listen(scene, c.rate);
            ASSERT_GE(heard.calls, 1u);
            DiagnosisSettings settings;
            settings.source = SourceKind::kSdr;
            const Diagnosis d = Diagnose(heard.health, settings);
            EXPECT_EQ(d.code, DiagnosisCode::kCallsWeak) << DiagnosisCodeName(d.code);
            EXPECT_EQ(d.bitRate, static_cast<int>(c.rate));
            ASSERT_TRUE(d.hasValue);
            EXPECT_NEAR(d.value, above, 1.5);
        }
    }
}

// An overdriven input is told to lower the gain: a carrier far beyond full scale (nearly every
// sample clipped) and one just above it (a share a little over the threshold), beside one
// below it that decodes as before.
TEST(SdrHealthDiagnosis, ClippingInputIsToldToLowerTheGain) {
    const struct {
        float amplitude;
        DiagnosisCode code;
    } cases[] = {
        {0.5f, DiagnosisCode::kCallsDecoded},
        {0.95f, DiagnosisCode::kCallsDecoded},
        {1.0f, DiagnosisCode::kClippingGain},
        {4.0f, DiagnosisCode::kClippingGain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amplitude);
        IqSceneOptions scene;
        scene.amplitude = c.amplitude;
        scene.noise = IqScene::NoiseForEbN0(30, 1200, 0.1f, kRate);
        const Heard heard = Listen(scene, 1200);
        EXPECT_EQ(heard.calls, 3u);
        DiagnosisSettings settings;
        settings.source = SourceKind::kSdr;
        const Diagnosis d = Diagnose(heard.health, settings);
        EXPECT_EQ(DiagnosisCodeName(d.code), std::string(DiagnosisCodeName(c.code)))
            << heard.health.level[0].clipped << " of " << heard.health.level[0].samples;
    }
}

// With health measurement off the receiver measures no level and counts no clipped sample,
// and the calls arrive as before.
TEST(SdrHealthLevel, SwitchedOffMeasuresNothing) {
    IqSceneOptions scene;
    scene.amplitude = 2.0f;
    const Heard heard = Listen(scene, 1200, false);
    EXPECT_EQ(heard.calls, 3u);
    EXPECT_FALSE(heard.health.enabled);
    EXPECT_EQ(heard.health.level[0].samples, 0u);
    EXPECT_EQ(heard.health.level[0].clipped, 0u);
    EXPECT_EQ(heard.health.rate[0][1].calls, 0u);
}

// A decoder of another rate that finds sync words inside a channel's transmission reads it at
// the wrong rate and refuses every word: no reception, no transmission, no rejected words in
// its row, while the transmission's own rate has the calls.
TEST(SdrHealthState, ATransmissionIsNoReceptionAtTheOtherRates) {
    for (const uint32_t rate : {512u, 1200u, 2400u}) {
        SCOPED_TRACE(rate);
        IqSceneOptions scene;
        scene.noise = IqScene::NoiseForEbN0(25, rate, scene.amplitude, kRate);
        const Heard heard = Listen(scene, rate);
        EXPECT_EQ(heard.calls, 3u);
        EXPECT_GT(heard.synchronisedBlocks[HealthMeter::SlotOfRate(rate)], 0);
        for (const uint32_t other : {512u, 1200u, 2400u}) {
            if (other == rate)
                continue;
            SCOPED_TRACE(other);
            const int slot = HealthMeter::SlotOfRate(other);
            const RateHealth& h = heard.health.rate[0][slot];
            EXPECT_EQ(heard.synchronisedBlocks[slot], 0);
            EXPECT_EQ(h.syncs, 0u);
            EXPECT_EQ(h.polarity, -1);
            EXPECT_EQ(h.codewords, 0u);
            EXPECT_EQ(h.rejected, 0u);
            EXPECT_EQ(h.calls, 0u);
        }
    }
}

}  // namespace
}  // namespace varlo::test
