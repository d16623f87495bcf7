// The per-bit filter learnt from accepted words: on audio through the receiver's low-pass it
// must read bits more reliably than the plain integral over the bit, whichever polarity the
// words arrived in, and stay the plain integral until it has learnt enough.
#include "bit_equaliser.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "baseband_synth.h"

namespace varlo::test {
namespace {

// Words of random codewords rendered as discriminator audio in noise, cut into the filter's
// quarter-bit bins at the bit boundaries (a fixed delay: the low-pass holds each bit back).
struct Air {
    std::vector<Codeword> words;
    std::vector<std::array<float, BitEqualiser::kBins>> bins;  // one per bit, words in order
};

Air MakeAir(int count, double rate, bool inverted, double noise, unsigned seed) {
    std::mt19937 rng(seed);
    Air air;
    std::vector<uint8_t> bits;
    for (int w = 0; w < count; ++w) {
        const Codeword c = EncodeCodeword(rng() & 0x1FFFFFu);
        air.words.push_back(c);
        for (int k = 31; k >= 0; --k)
            bits.push_back(static_cast<uint8_t>((c >> k) & 1u));
    }
    BasebandOptions o;
    o.bitRate = rate;
    o.level = 0.3;
    o.invert = inverted;
    o.startOffsetBits = 2;
    std::vector<float> audio;
    RenderBaseband(bits, o, audio);
    std::normal_distribution<float> gauss(0.0f, static_cast<float>(noise));
    std::vector<double> sums(audio.size() + 1, 0.0);
    for (size_t i = 0; i < audio.size(); ++i)
        sums[i + 1] = sums[i] + audio[i] + gauss(rng);
    auto sumAt = [&](double t) {
        const size_t k = static_cast<size_t>(t);
        return sums[k] + (t - static_cast<double>(k)) * (sums[k + 1] - sums[k]);
    };
    const double period = o.sampleRate / rate;
    const double delay = 0.2 * period;
    for (size_t b = 0; b < bits.size(); ++b) {
        const double end = (2.0 + static_cast<double>(b) + 1) * period + delay;
        std::array<float, BitEqualiser::kBins> bin{};
        for (int j = 0; j < BitEqualiser::kBins; ++j)
            bin[j] = static_cast<float>(sumAt(end - 1.5 * period + (j + 1) * period / 4) -
                                        sumAt(end - 1.5 * period + j * period / 4));
        air.bins.push_back(bin);
    }
    return air;
}

void LearnAll(BitEqualiser& e, const Air& air, bool inverted) {
    float word[32][BitEqualiser::kBins];
    for (size_t w = 0; w < air.words.size(); ++w) {
        for (int i = 0; i < 32; ++i)
            std::copy(air.bins[32 * w + i].begin(), air.bins[32 * w + i].end(), word[i]);
        e.Learn(word, air.words[w], inverted);
    }
}

int WrongBits(const BitEqualiser& e, const Air& air, bool inverted) {
    int wrong = 0;
    for (size_t w = 0; w < air.words.size(); ++w) {
        for (int i = 0; i < 32; ++i) {
            const bool one = ((air.words[w] >> (31 - i)) & 1u) != inverted;
            wrong += (e.Apply(air.bins[32 * w + i].data()) > 0) != one;
        }
    }
    return wrong;
}

TEST(BitEqualiser, ReadsLowPassedBitsBetterThanThePlainIntegral) {
    for (const bool inverted : {false, true}) {
        // Each rate near the SNR where weak calls start to get lost: one or two bits in a
        // hundred wrong.
        for (const auto& [rate, snr] : {std::pair{512.0, -5.0}, {1200.0, -2.0}, {2400.0, 1.0}}) {
            SCOPED_TRACE(std::to_string(rate) + (inverted ? " inverted" : ""));
            const double noise = 0.3 / std::pow(10.0, snr / 20);
            const Air training = MakeAir(40, rate, inverted, noise, 1);
            const Air test = MakeAir(400, rate, inverted, noise, 2);
            const BitEqualiser plain;
            BitEqualiser learnt;
            LearnAll(learnt, training, inverted);
            const int before = WrongBits(plain, test, inverted);
            const int after = WrongBits(learnt, test, inverted);
            EXPECT_GT(before, 100);  // the case must be hard enough to tell them apart
            EXPECT_LT(after, before * 0.93)
                << before << " wrong bits before, " << after << " after learning";
        }
    }
}

TEST(BitEqualiser, StaysThePlainIntegralUntilEnoughWordsWereAccepted) {
    const Air air = MakeAir(4, 1200, false, 0.05, 3);
    BitEqualiser e;
    LearnAll(e, air, false);
    const float expected[BitEqualiser::kBins] = {0, 0, 1, 1, 1, 1, 0, 0};
    for (int j = 0; j < BitEqualiser::kBins; ++j)
        EXPECT_EQ(e.weights[j], expected[j]);
}

}  // namespace
}  // namespace varlo::test
