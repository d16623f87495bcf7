// The signal tap: the engine decodes the same with a tap attached, the tap's bit times sit in
// the middle of the bits at the recovered clock for both demodulators, and a reader gets
// only values the writer has not replaced.
#include "signal_tap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "call_audio.h"

namespace varlo::test {
namespace {

constexpr double kLevel = 0.4;

struct TapCase {
    uint8_t demod;
    uint32_t rate;
};

class SignalTapTest : public ::testing::TestWithParam<TapCase> {};

TEST_P(SignalTapTest, DecodesTheSameAndTimesTheMiddleOfEachBit) {
    const TapCase c = GetParam();
    const std::vector<Call> calls = {{c.rate, 1234567, 3, 2, "Tap check one"},
                                     {c.rate, 4711, 0, 1, "0815 4711"}};
    CallAudio a;
    a.level = kLevel;
    a.noise = 0.01;
    const std::vector<int16_t> pcm = RenderCallAudio(calls, a, 7);
    Collector with, without;
    CEngine tapped(&with), plain(&without);
    auto tap = std::make_unique<SignalTap>();
    tapped.SetSignalTap(tap.get());
    const int slot = HealthMeter::SlotOfRate(c.rate);
    const double perBit = static_cast<double>(CEngine::kSampleRate) / c.rate;
    // Bits whose middle lies on the signal: after the lead-in, before the first gap.
    size_t bitsSeen = 0, open = 0;
    double spacing = 0;
    size_t spacings = 0;
    std::vector<double> times(SignalTap::kBits);
    std::vector<int16_t> samples(SignalTap::kSamples);
    for (CEngine* e : {&tapped, &plain}) {
        e->demod = c.demod;
        e->firEnabled = 1;
    }
    const double callEnd =
        static_cast<double>(a.leadIn) + static_cast<double>(CallBits(calls[0]).size()) * perBit;
    for (size_t i = 0; i < pcm.size(); i += 1024) {
        const size_t n = std::min<size_t>(1024, pcm.size() - i);
        tapped.DemodulateSamples(pcm.data() + i, n);
        plain.DemodulateSamples(pcm.data() + i, n);
        const int64_t end = tap->Written(0);
        ASSERT_EQ(end, static_cast<int64_t>(i + n));
        const int64_t first = tap->CopySamples(0, end, samples.data(), 2048);
        ASSERT_EQ(first, end - std::min<int64_t>(end, 2048));
        for (int64_t k = first; k < end; ++k)
            ASSERT_EQ(samples[static_cast<size_t>(k - first)], pcm[static_cast<size_t>(k)]);
        // The bits of this buffer, within the first call's preamble and batches.
        const size_t bits =
            tap->CopyBitTimes(0, slot, static_cast<double>(i), static_cast<double>(i + n),
                              times.data(), times.size());
        for (size_t b = 0; b < bits; ++b) {
            const double t = times[b];
            if (t < a.leadIn + 40 * perBit || t > callEnd - 2 * perBit)
                continue;
            ++bitsSeen;
            const int16_t v = pcm[static_cast<size_t>(std::lround(t))];
            if (std::abs(v) > 0.5 * kLevel * 32767)
                ++open;
            if (b > 0) {
                spacing += t - times[b - 1];
                ++spacings;
            }
        }
    }
    tapped.Flush();
    plain.Flush();
    ASSERT_EQ(with.records.size(), without.records.size());
    ASSERT_EQ(with.records.size(), calls.size());
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(with.records[i].text, without.records[i].text);
    ASSERT_GT(bitsSeen, 400u);
    // At the middle of a bit the signal stands at its level: the eye is open there.
    EXPECT_GT(static_cast<double>(open) / static_cast<double>(bitsSeen), 0.95);
    EXPECT_NEAR(spacing / static_cast<double>(spacings), perBit, perBit * 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rates, SignalTapTest,
                         ::testing::Values(TapCase{0, 512}, TapCase{0, 1200}, TapCase{0, 2400},
                                           TapCase{1, 512}, TapCase{1, 1200}, TapCase{1, 2400}),
                         [](const ::testing::TestParamInfo<TapCase>& info) {
                             return std::string(info.param.demod ? "Enhanced" : "Classic") +
                                    std::to_string(info.param.rate);
                         });

TEST(SignalTap, ReaderGetsOnlyValuesStillInTheRing) {
    auto tap = std::make_unique<SignalTap>();
    const int64_t total = SignalTap::kSamples + 100;
    for (int64_t i = 0; i < total; ++i)
        tap->Sample(1, static_cast<int32_t>(i % 30000));
    std::vector<int16_t> out(SignalTap::kSamples + 50);
    const int64_t first = tap->CopySamples(1, total, out.data(), out.size());
    // The oldest slot is the one the writer fills next: left out.
    EXPECT_EQ(first, total - SignalTap::kSamples + 1);
    for (int64_t k = first; k < total; ++k)
        ASSERT_EQ(out[static_cast<size_t>(k - first)], k % 30000);
    EXPECT_EQ(tap->Written(0), 0);
    EXPECT_EQ(tap->CopySamples(0, 0, out.data(), out.size()), 0);

    // Bit times: ten bits a sample apart, the ring overrun by far.
    for (int64_t i = 0; i < 3 * SignalTap::kBits; ++i) {
        tap->Sample(0, 0);
        tap->Bit(0, 2, 0.5);
    }
    std::vector<double> times(SignalTap::kBits + 10);
    const size_t n = tap->CopyBitTimes(0, 2, 0, 1e9, times.data(), times.size());
    EXPECT_EQ(n, static_cast<size_t>(SignalTap::kBits - 1));
    for (size_t b = 1; b < n; ++b)
        ASSERT_DOUBLE_EQ(times[b] - times[b - 1], 1.0);
    EXPECT_DOUBLE_EQ(times[n - 1], 3.0 * SignalTap::kBits - 1.5);
    // A window and a limit: the newest of those within it.
    EXPECT_EQ(tap->CopyBitTimes(0, 2, 3000.0, 3010.0, times.data(), 4), 4u);
    EXPECT_DOUBLE_EQ(times[3], 3009.5);
    EXPECT_EQ(tap->CopyBitTimes(0, 1, 0, 1e9, times.data(), times.size()), 0u);
}

}  // namespace
}  // namespace varlo::test
