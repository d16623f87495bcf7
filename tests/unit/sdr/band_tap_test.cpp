// The spectrum tap: tones land in the bin of their frequency with the lowest frequency first
// and at their level, the noise floor where white noise puts it, a reader sees each line
// once and whole (also racing the writer), and the lines do not depend on how the stream
// was split into pushes.
#include "band_tap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

namespace varlo::test {
namespace {

constexpr double kRate = 2.4e6;
constexpr size_t kBins = 1024;

// A tone of `amplitude` at `hz` plus complex white noise of `noise` per component.
std::vector<std::complex<float>> ToneWithNoise(size_t n, double hz, double amplitude, double noise,
                                               unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> gauss(0.0f, static_cast<float>(noise));
    std::vector<std::complex<float>> x(n);
    for (size_t i = 0; i < n; ++i) {
        const double phase = 2 * M_PI * hz * static_cast<double>(i) / kRate;
        x[i] = std::complex<float>(static_cast<float>(amplitude * std::cos(phase)) + gauss(rng),
                                   static_cast<float>(amplitude * std::sin(phase)) + gauss(rng));
    }
    return x;
}

// The newest line after pushing `x` whole.
std::vector<float> LineOf(BandTap& tap, const std::vector<std::complex<float>>& x) {
    tap.Push(x.data(), x.size());
    std::vector<float> db(tap.Bins());
    uint64_t sequence = 0;
    EXPECT_TRUE(tap.Read(db.data(), sequence));
    return db;
}

float Median(std::vector<float> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

TEST(BandTapTest, AveragesAFewTransformsPerLine) {
    const BandTap tap(kRate);
    EXPECT_EQ(tap.Bins(), kBins);
    EXPECT_EQ(tap.Rate(), kRate);
    EXPECT_EQ(tap.LineSamples(), 240000u);
    EXPECT_EQ(tap.TransformsPerLine(), BandTap::kMaxTransforms);
    // A narrow band still gets a line at the asked pace, from the one FFT that fits.
    const BandTap narrow(12000, 1024, 10);
    EXPECT_EQ(narrow.LineSamples(), 1200u);
    EXPECT_EQ(narrow.TransformsPerLine(), 1u);
}

struct ToneCase {
    const char* name;
    double hz;
    size_t bin;  // bin i is at (i - 512) * 2343.75 Hz from the centre
};

class BandTapToneTest : public ::testing::TestWithParam<ToneCase> {};

TEST_P(BandTapToneTest, PeaksInTheBinOfItsFrequencyAtItsLevel) {
    const ToneCase& c = GetParam();
    BandTap tap(kRate);
    const std::vector<float> db = LineOf(tap, ToneWithNoise(tap.LineSamples(), c.hz, 0.5, 0.01));
    const auto peak = std::max_element(db.begin(), db.end());
    EXPECT_EQ(static_cast<size_t>(peak - db.begin()), c.bin);
    // 0.5 of full scale is -6 dB; off a bin's centre the Hann window loses up to 1.4 dB.
    EXPECT_NEAR(*peak, -6.0, 1.6);
    // Noise of 0.01 per component: 2e-4 over the window's 1024 / 1.5 effective bins.
    const double floor = 10 * std::log10(2e-4 * 1.5 / kBins);
    EXPECT_NEAR(Median(db), floor, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Tones, BandTapToneTest,
    ::testing::Values(ToneCase{"Plus300kHz", 300e3, 640}, ToneCase{"Minus300kHz", -300e3, 384},
                      ToneCase{"OffTheBinCentre", 301e3, 640}, ToneCase{"Centre", 0, 512},
                      ToneCase{"LowestBin", -1.2e6, 0}, ToneCase{"HighestBin", 1.19765625e6, 1023}),
    [](const ::testing::TestParamInfo<ToneCase>& info) { return info.param.name; });

TEST(BandTapTest, SilenceLiesOnTheFloor) {
    BandTap tap(kRate);
    const std::vector<float> db = LineOf(tap, std::vector<std::complex<float>>(tap.LineSamples()));
    for (float v : db)
        ASSERT_EQ(v, BandTap::kFloorDb);
}

TEST(BandTapTest, ReadsEachLineOnce) {
    BandTap tap(kRate);
    const std::vector<std::complex<float>> x =
        ToneWithNoise(2 * tap.LineSamples(), 300e3, 0.5, 0.01);
    std::vector<float> db(kBins, 1.0f);
    uint64_t sequence = 0;
    tap.Push(x.data(), tap.LineSamples() - 1);
    EXPECT_FALSE(tap.Read(db.data(), sequence));
    EXPECT_EQ(sequence, 0u);
    EXPECT_EQ(db[640], 1.0f) << "a read without a line must leave the buffer alone";
    tap.Push(x.data() + tap.LineSamples() - 1, 1);
    EXPECT_TRUE(tap.Read(db.data(), sequence));
    EXPECT_EQ(sequence, 1u);
    EXPECT_NEAR(db[640], -6.0, 1.0);
    EXPECT_FALSE(tap.Read(db.data(), sequence));
    // Another reader keeps its own number.
    uint64_t other = 0;
    EXPECT_TRUE(tap.Read(db.data(), other));
    tap.Push(x.data() + tap.LineSamples(), tap.LineSamples());
    EXPECT_TRUE(tap.Read(db.data(), sequence));
    EXPECT_EQ(sequence, 2u);
    EXPECT_FALSE(tap.Read(db.data(), sequence));
}

// A reader racing the writer gets whole lines only: lines alternate between a tone in bin 8
// and one in bin 40 (tiny lines, so that the writer replaces them all the time), and every
// line read holds exactly one of them, with sequence numbers that only grow.
TEST(BandTapTest, ReaderRacingTheWriterGetsWholeLines) {
    constexpr size_t kTinyBins = 64;
    BandTap tap(640, kTinyBins, 10);
    ASSERT_EQ(tap.LineSamples(), kTinyBins);
    std::vector<std::complex<float>> tones[2];
    for (int t = 0; t < 2; ++t) {
        const double bin = t == 0 ? 8 : 40;  // 40 is -24 from the centre's bin 32
        for (size_t i = 0; i < kTinyBins; ++i)
            tones[t].push_back(std::polar(
                0.5f,
                static_cast<float>(2 * M_PI * (bin - 32) * static_cast<double>(i) / kTinyBins)));
    }
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int line = 0; line < 200000; ++line)
            tap.Push(tones[line % 2].data(), kTinyBins);
        done = true;
    });
    std::vector<float> db(kTinyBins);
    uint64_t sequence = 0;
    size_t reads = 0, torn = 0;
    while (!done) {
        const uint64_t before = sequence;
        if (!tap.Read(db.data(), sequence))
            continue;
        ++reads;
        EXPECT_GT(sequence, before);
        if ((db[8] > -20) == (db[40] > -20))
            ++torn;
    }
    writer.join();
    tap.Read(db.data(), sequence);  // false when the loop already had the last line
    EXPECT_EQ(sequence, 200000u);
    EXPECT_GT(db[40], -20);  // the last line has the second tone
    EXPECT_EQ(torn, 0u) << "of " << reads << " lines read";
}

// Pushes in pieces of `piece` samples, reading after each push; gives every line seen.
std::vector<std::vector<float>> LinesInPieces(const std::vector<std::complex<float>>& x,
                                              size_t piece) {
    BandTap tap(kRate);
    std::vector<std::vector<float>> lines;
    std::vector<float> db(kBins);
    uint64_t sequence = 0;
    for (size_t at = 0; at < x.size(); at += piece) {
        tap.Push(x.data() + at, std::min(piece, x.size() - at));
        if (tap.Read(db.data(), sequence))
            lines.push_back(db);
    }
    return lines;
}

TEST(BandTapTest, ShortPushesGiveTheSameLinesAsWholeOnes) {
    // Three lines, the third incomplete; tone and noise change between lines.
    std::vector<std::complex<float>> x = ToneWithNoise(240000, 300e3, 0.5, 0.01, 1);
    const std::vector<std::complex<float>> b = ToneWithNoise(240000, -123e3, 0.1, 0.02, 2);
    const std::vector<std::complex<float>> c = ToneWithNoise(100000, 77e3, 0.3, 0.01, 3);
    x.insert(x.end(), b.begin(), b.end());
    x.insert(x.end(), c.begin(), c.end());
    const std::vector<std::vector<float>> whole = LinesInPieces(x, 240000);
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_NE(whole[0], whole[1]);
    for (const size_t piece :
         {size_t{1}, size_t{7}, size_t{1023}, size_t{1025}, size_t{30001}, size_t{239999}}) {
        const std::vector<std::vector<float>> lines = LinesInPieces(x, piece);
        ASSERT_EQ(lines.size(), whole.size()) << "pieces of " << piece;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], whole[i]) << "pieces of " << piece << ", line " << i;
    }
}

}  // namespace
}  // namespace varlo::test
