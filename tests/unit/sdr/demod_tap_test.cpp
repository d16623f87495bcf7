// The SDR channel's tap for the signal view: the discriminator's scale, and on a rendered
// scene the tapped channel's signal with bit middles where the bits are open, decoding
// unchanged by the tap, and nothing written once detached.
#include "demod_tap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sdr_rig.h"

namespace varlo::test {
namespace {

constexpr double kFullScale = 32767;

TEST(DemodTapTest, ToneGivesItsFrequencyAtTheSoundRate) {
    struct Case {
        double hz;
        double expected;  // tap units
    };
    const Case cases[] = {
        {0, 0},
        {3000, 3000 / DemodTap::kFullScaleHz * kFullScale},
        {-4500, -4500 / DemodTap::kFullScaleHz * kFullScale},
        {9000, kFullScale},  // beyond full scale: held there
    };
    for (const Case& c : cases) {
        SignalTap tap;
        DemodTap writer;
        constexpr double kRate = SdrReceiver::kNarrowRate;
        writer.Attach(&tap, kRate);
        constexpr int kIn = 20000;  // one second
        for (int i = 0; i < kIn; ++i)
            writer.Sample(std::polar(0.3f, static_cast<float>(2 * M_PI * c.hz * i / kRate)));
        EXPECT_NEAR(static_cast<double>(tap.Written(0)), HealthMeter::kSampleRate, 1) << c.hz;
        int16_t out[256];
        const int64_t end = tap.Written(0);
        ASSERT_EQ(tap.CopySamples(0, end, out, 256), end - 256);
        for (int16_t v : out)
            EXPECT_NEAR(v, c.expected, 40) << c.hz;  // float phase steps: within 10 Hz
        EXPECT_EQ(tap.Written(1), 0);                // the tap's second channel stays unused
    }
}

// Two channels 25 kHz apart; calls at 1200 bit/s on channel 1 only, with little noise.
struct TapScene {
    SdrReceiverConfig config;
    IqSceneOptions scene;
    std::vector<Call> calls;

    TapScene() {
        config.sampleRate = 250e3;
        config.center = 440.0e6;
        config.frequencies = {439.9875e6, 440.0125e6};
        scene.sampleRate = config.sampleRate;
        scene.center = config.center;
        scene.gapSeconds = 0.3;
        scene.noise = IqScene::NoiseForEbN0(30, 1200, scene.amplitude, scene.sampleRate);
        for (int i = 0; i < 2; ++i)
            calls.push_back({1200, static_cast<uint32_t>(123000 + i), 3, 2,
                             "tapped call " + std::to_string(i)});
    }
};

struct TapResult {
    std::vector<std::vector<CMsg>> records;
    std::vector<int16_t> samples;  // everything the tap got, from its first sample
    std::vector<double> bitTimes;  // 1200 bit/s middles, in those samples
    int64_t processed = 0;         // IQ samples given
    int64_t writtenAfterDetach = 0;
};

// Runs the scene with channel `tapped` tapped (-1: none), reading the tap after every block
// so nothing is lost to its ring; at the end the tap is detached and one more block given.
TapResult RunTapped(const TapScene& s, int tapped) {
    std::vector<std::vector<IqSceneCall>> sceneCalls(2);
    for (const Call& call : s.calls)
        sceneCalls[1].push_back({CallBits(call), static_cast<double>(call.bitRate)});
    IqScene iq(s.scene, s.config.frequencies, sceneCalls);
    std::vector<Collector> collectors(2);
    std::vector<std::unique_ptr<CEngine>> engines;
    std::vector<std::unique_ptr<EngineBitSink>> sinks;
    std::vector<SoftBitSink*> pointers;
    for (size_t c = 0; c < 2; ++c) {
        engines.push_back(std::make_unique<CEngine>(&collectors[c]));
        engines.back()->demod = 1;
        sinks.push_back(std::make_unique<EngineBitSink>(*engines.back()));
        pointers.push_back(sinks.back().get());
    }
    SdrReceiver receiver(s.config, pointers);
    SignalTap tap;
    DemodTap writer;
    writer.Attach(&tap, SdrReceiver::kNarrowRate);
    receiver.SetTap(tapped, &writer);
    TapResult r;
    std::vector<std::complex<float>> block(8192);  // 33 ms: well inside the tap's rings
    std::vector<int16_t> fresh(SignalTap::kSamples);
    std::vector<double> bits(SignalTap::kBits);
    for (size_t done = 0; done < iq.Length() + block.size(); done += block.size()) {
        iq.Render(block.data(), block.size());
        receiver.Process(block.data(), block.size());
        r.processed += static_cast<int64_t>(block.size());
        const int64_t end = tap.Written(0);
        const auto have = static_cast<int64_t>(r.samples.size());
        const int64_t first =
            tap.CopySamples(0, end, fresh.data(), static_cast<size_t>(end - have));
        EXPECT_EQ(first, have);
        r.samples.insert(r.samples.end(), fresh.begin(), fresh.begin() + (end - first));
        const double from = r.bitTimes.empty() ? 0 : r.bitTimes.back() + 0.5;
        const size_t n =
            tap.CopyBitTimes(0, 1, from, static_cast<double>(end), bits.data(), bits.size());
        r.bitTimes.insert(r.bitTimes.end(), bits.begin(), bits.begin() + static_cast<long>(n));
    }
    receiver.SetTap(-1, &writer);
    const int64_t before = tap.Written(0);
    iq.Render(block.data(), block.size());
    receiver.Process(block.data(), block.size());
    r.writtenAfterDetach = tap.Written(0) - before;
    for (size_t c = 0; c < 2; ++c) {
        engines[c]->Flush();
        r.records.push_back(collectors[c].records);
    }
    return r;
}

// The tapped signal at the bit middles that lie in [from, to) samples: |value| per bit.
std::vector<double> AtBits(const TapResult& r, double from = 0, double to = 1e18) {
    std::vector<double> v;
    for (const double t : r.bitTimes) {
        const auto k = static_cast<int64_t>(std::lround(t));
        if (t >= from && t < to && k < static_cast<int64_t>(r.samples.size()))
            v.push_back(std::fabs(r.samples[static_cast<size_t>(k)]));
    }
    return v;
}

// Where the carrier is on: from the first to the last bit middle at over half the
// deviation, a few bits in from either end so the settling is left out.
std::pair<double, double> CallSpan(const TapResult& r, double deviation) {
    double from = -1, to = -1;
    for (const double t : r.bitTimes) {
        const auto k = static_cast<size_t>(std::lround(t));
        if (k < r.samples.size() && std::fabs(r.samples[k]) > deviation / 2) {
            if (from < 0)
                from = t;
            to = t;
        }
    }
    const double settle = 20 * HealthMeter::kSampleRate / 1200.0;
    return {from + settle, to - settle};
}

// The share of bit middles in [from, to) within 40 % of the deviation: an open eye's.
double OpenShare(const TapResult& r, double deviation, double from, double to) {
    const std::vector<double> v = AtBits(r, from, to);
    const auto open = std::count_if(
        v.begin(), v.end(), [&](double x) { return x > deviation * 0.6 && x < deviation * 1.4; });
    return v.empty() ? 0 : static_cast<double>(open) / static_cast<double>(v.size());
}

const double kDeviation = IqSceneOptions{}.deviation / DemodTap::kFullScaleHz * kFullScale;

TEST(DemodTapTest, TappedChannelShowsOpenBitsAtItsClock) {
    const TapScene s;
    const TapResult r = RunTapped(s, 1);
    // One stream at the sound rate, written only while attached.
    EXPECT_NEAR(static_cast<double>(r.samples.size()),
                static_cast<double>(r.processed) * HealthMeter::kSampleRate / s.config.sampleRate,
                2.0);
    EXPECT_EQ(r.writtenAfterDetach, 0);
    // The bit clock: middles one 1200 bit/s period apart (it wanders a little in the gaps).
    ASSERT_GT(r.bitTimes.size(), 1000u);
    std::vector<double> gaps;
    for (size_t i = 1; i < r.bitTimes.size(); ++i)
        gaps.push_back(r.bitTimes[i] - r.bitTimes[i - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<long>(gaps.size() / 2), gaps.end());
    EXPECT_NEAR(gaps[gaps.size() / 2], HealthMeter::kSampleRate / 1200.0, 0.15);
    // While the carrier is on, the bit middles sit at the full deviation: an open eye. A
    // middle half a bit off would land on every transition, near zero.
    const auto [from, to] = CallSpan(r, kDeviation);
    const std::vector<double> call = AtBits(r, from, to);
    ASSERT_GT(call.size(), 1000u);
    EXPECT_GT(OpenShare(r, kDeviation, from, to), 0.97);
    double sum = 0;
    for (const double x : call)
        sum += x;
    EXPECT_NEAR(sum / static_cast<double>(call.size()), kDeviation, 0.15 * kDeviation);
}

TEST(DemodTapTest, TapChangesNoDecodingAndFollowsTheChannelPicked) {
    const TapScene s;
    const TapResult none = RunTapped(s, -1);
    ASSERT_EQ(none.records[1].size(), s.calls.size());
    EXPECT_TRUE(none.records[0].empty());
    EXPECT_TRUE(none.samples.empty());
    const TapResult calling = RunTapped(s, 1);
    const TapResult silent = RunTapped(s, 0);
    for (const TapResult* r : {&calling, &silent}) {
        for (size_t c = 0; c < 2; ++c) {
            ASSERT_EQ(r->records[c].size(), none.records[c].size());
            for (size_t i = 0; i < r->records[c].size(); ++i) {
                EXPECT_EQ(r->records[c][i].address, none.records[c][i].address);
                EXPECT_EQ(r->records[c][i].text, none.records[c][i].text);
            }
        }
    }
    // Over the same stretch, the silent channel's tap shows noise, not the other's bits.
    const auto [from, to] = CallSpan(calling, kDeviation);
    EXPECT_GT(OpenShare(calling, kDeviation, from, to), 0.97);
    EXPECT_LT(OpenShare(silent, kDeviation, from, to), 0.6);
}

}  // namespace
}  // namespace varlo::test
