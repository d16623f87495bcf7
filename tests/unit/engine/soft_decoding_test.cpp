// Soft-decision decoding below the hard-decision limit: the guard against made-up codewords
// measured on near-codewords whose soft values point the wrong way, crafted air bits that
// hold no codeword, and calls at the noise ladder's knee for each rate.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "call_audio.h"
#include "collector.h"
#include "soft_codeword.h"
#include "soft_decoder.h"

namespace varlo::test {
namespace {

// Codewords of weight 6 (the code's distance): added to a codeword they give its nearest
// neighbours.
std::vector<Codeword> LightestCodewords(size_t count) {
    std::vector<Codeword> found;
    for (uint32_t info = 1; info < (1u << 21) && found.size() < count; ++info) {
        const Codeword c = EncodeCodeword(info);
        if (__builtin_popcount(c) == 6)
            found.push_back(c);
    }
    return found;
}

struct NearCase {
    const char* name;
    int wrongBits;      // bits of a weight-6 neighbour difference received as the neighbour's
    float wrongLlr;     // how sure those bits look
    float rightLlr;     // how sure every other bit looks
    bool sentAccepted;  // the sent codeword is to be accepted (otherwise: nothing is)
};

// A codeword received with 2, 3 or 4 of the bits in which it differs from a neighbouring
// codeword pointing toward that neighbour. Doubtful wrong bits are corrected; sure ones leave
// the word closer to the neighbour, or torn between the two, and then nothing may be accepted.
TEST(SoftDecoding, NearCodewordsAreCorrectedOrRefusedNeverTakenForTheNeighbour) {
    const NearCase cases[] = {
        {"2 doubtful", 2, 0.5f, 6.0f, true},
        {"3 doubtful", 3, 0.5f, 6.0f, true},
        {"4 doubtful", 4, 0.3f, 6.0f, true},
        {"2 sure", 2, 6.0f, 6.0f, false},
        {"3 sure", 3, 6.0f, 6.0f, false},
        {"3 half sure: torn between the two", 3, 2.0f, 2.0f, false},
        {"4 half sure: nearer the neighbour", 4, 2.0f, 2.0f, false},
        {"4 sure: the neighbour two bits away", 4, 6.0f, 6.0f, false},
    };
    const auto neighbours = LightestCodewords(40);
    ASSERT_EQ(neighbours.size(), 40u);
    std::mt19937 rng(17);
    for (const NearCase& c : cases) {
        SCOPED_TRACE(c.name);
        int sentAccepted = 0;
        int madeUp = 0;
        float leastMargin = INFINITY;
        int trials = 0;
        for (const Codeword difference : neighbours) {
            for (int repeat = 0; repeat < 25; ++repeat, ++trials) {
                const Codeword sent = EncodeCodeword(rng());
                // The positions in which the neighbour differs, in random order.
                std::vector<int> positions;
                for (int p = 0; p < 32; ++p) {
                    if (difference & (1u << p))
                        positions.push_back(p);
                }
                std::shuffle(positions.begin(), positions.end(), rng);
                float llr[32];
                for (int i = 0; i < 32; ++i)
                    llr[i] = ((sent >> (31 - i)) & 1u) ? c.rightLlr : -c.rightLlr;
                for (int k = 0; k < c.wrongBits; ++k) {
                    const int i = 31 - positions[k];
                    llr[i] = llr[i] > 0 ? -c.wrongLlr : c.wrongLlr;
                }
                const SoftDecision d = DecideSoftCodeword(llr, 2);
                if (!d.accepted)
                    continue;
                leastMargin = std::fmin(leastMargin, d.margin);
                if (d.word == sent) {
                    ++sentAccepted;
                } else {
                    ++madeUp;
                }
            }
        }
        EXPECT_EQ(madeUp, 0);
        EXPECT_EQ(sentAccepted, c.sentAccepted ? trials : 0);
        if (sentAccepted > 0) {
            EXPECT_GE(leastMargin, kSoftMargin);
        }
    }
}

// Soft values of `sent` at `right`, except for three of the bits in which it differs from its
// neighbour `sent ^ difference`: those point toward the neighbour at `wrong`.
void ThreeBitsTowardNeighbour(Codeword sent, Codeword difference, float right, float wrong,
                              float llr[32]) {
    for (int i = 0; i < 32; ++i)
        llr[i] = ((sent >> (31 - i)) & 1u) ? right : -right;
    int flipped = 0;
    for (int p = 0; p < 32 && flipped < 3; ++p) {
        if (difference & (1u << p)) {
            llr[31 - p] = llr[31 - p] > 0 ? -wrong : wrong;
            ++flipped;
        }
    }
}

// The margin is what the decoder measures, not a fixed figure: it shrinks as the wrong bits
// grow surer, and the decision flips to refusal where it falls below the guard.
TEST(SoftDecoding, MarginFallsAsTheWrongBitsGrowSure) {
    const Codeword sent = EncodeCodeword(0x0ABCDE);
    const Codeword difference = LightestCodewords(1)[0];
    float last = INFINITY;
    for (float wrong : {0.2f, 1.0f, 2.0f, 3.0f}) {
        SCOPED_TRACE(wrong);
        float llr[32];
        ThreeBitsTowardNeighbour(sent, difference, 6.0f, wrong, llr);
        const SoftDecision d = DecideSoftCodeword(llr, 2);
        EXPECT_LT(d.margin, last);
        last = d.margin;
        EXPECT_EQ(d.accepted, d.margin >= kSoftMargin && d.weight <= kSoftMaxWeight);
        if (d.accepted) {
            EXPECT_EQ(d.word, sent);
        }
    }
    EXPECT_FALSE(std::isinf(last));
}

std::unique_ptr<CEngine> ToneOnlyEnhanced(Collector& sink) {
    auto engine = std::make_unique<CEngine>(&sink);
    engine->demod = 1;
    engine->correctionLimit = 2;
    for (int& f : engine->fct)
        f = 0;  // every accepted address word would be a call
    return engine;
}

// The margin is measured against the runner-up the search finds or a bound on the codewords it
// cannot reach: checked against every one of the 2^21 codewords, the choice is the most likely
// codeword whenever it is accepted, and the margin never claims more than the true one.
TEST(SoftDecoding, TheMarginNeverOverstatesTheTrueRunnerUp) {
    std::vector<Codeword> all(1u << 21);
    for (uint32_t info = 0; info < all.size(); ++info)
        all[info] = EncodeCodeword(info);
    std::mt19937 rng(5);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    int accepted = 0;
    for (const float snr : {1.5f, 2.5f, 3.5f}) {
        for (int trial = 0; trial < 60; ++trial) {
            const Codeword sent = all[rng() & ((1u << 21) - 1)];
            // Soft values of a bit with the given amplitude in unit noise: LLR = 2 a y.
            float llr[32];
            uint32_t hard = 0;
            float table[4][256] = {};  // weight of turning each byte pattern of the hard decision
            for (int i = 0; i < 32; ++i) {
                const float y = (((sent >> (31 - i)) & 1u) ? snr : -snr) + gauss(rng);
                llr[i] = 2 * snr * y;
                if (llr[i] > 0)
                    hard |= 1u << (31 - i);
            }
            for (int b = 0; b < 4; ++b) {
                for (int v = 0; v < 256; ++v) {
                    for (int k = 0; k < 8; ++k) {
                        if (v & (1 << k))
                            table[b][v] += std::fabs(llr[31 - (8 * b + k)]);
                    }
                }
            }
            float best = INFINITY;
            float second = INFINITY;
            Codeword bestWord = 0;
            for (const Codeword c : all) {
                const uint32_t x = c ^ hard;
                const float w = table[0][x & 255] + table[1][(x >> 8) & 255] +
                                table[2][(x >> 16) & 255] + table[3][x >> 24];
                if (w < best) {
                    second = best;
                    best = w;
                    bestWord = c;
                } else if (w < second) {
                    second = w;
                }
            }
            const SoftDecision d = DecideSoftCodeword(llr, 2);
            EXPECT_LE(d.margin, second - best + 1e-3f) << "trial " << trial << " at " << snr;
            if (d.accepted) {
                ++accepted;
                EXPECT_EQ(d.word, bestWord) << "trial " << trial << " at " << snr;
            }
        }
    }
    EXPECT_GT(accepted, 60);  // the check is not empty
}

// An idle codeword carries no call, so the decoder takes it at a smaller margin: it keeps a
// weak reception going through the idle words ahead of a call. Any other codeword received
// alike is refused.
TEST(SoftDecoding, AnIdleWordIsTakenAtASmallerMargin) {
    const Codeword difference = LightestCodewords(1)[0];
    for (const Codeword sent : {kIdleCodeword, EncodeCodeword(0x0ABCDE)}) {
        SCOPED_TRACE(sent == kIdleCodeword ? "idle" : "address");
        // Three of the six bits toward the nearest neighbour come wrong but doubtful: the
        // sent codeword stays the likelier by a margin of 3 x (3.0 - 1.5) = 4.5.
        float llr[32];
        ThreeBitsTowardNeighbour(sent, difference, 3.0f, 1.5f, llr);
        const SoftDecision d = DecideSoftCodeword(llr, 2);
        EXPECT_EQ(d.word, sent);
        EXPECT_NEAR(d.margin, 4.5f, 1e-4f);
        EXPECT_EQ(d.accepted, sent == kIdleCodeword);
    }
}

// The scale of the soft values' log-likelihood ratios (2 level / variance) as the decoder
// estimates it from their moments, against the true one, for bits read as the sum of `samples`
// samples of a signal of `level` in Gaussian noise, each sample limited to the input's full
// scale (1). Clipped noise has short tails, and an estimate that takes it for Gaussian reads
// the bits as far surer than they are.
TEST(SoftDecoding, TheSoftValuesScaleHoldsWhenTheNoiseClips) {
    struct LevelCase {
        const char* name;
        float level;
        float sigma;
        int samples;
    };
    const LevelCase cases[] = {
        {"Gaussian, strong", 0.3f, 0.15f, 21},   {"Gaussian, weak", 0.3f, 0.6f, 21},
        {"clipped, 2400 bit/s", 1.0f, 0.93f, 5}, {"clipped, 1200 bit/s", 1.0f, 1.3f, 10},
        {"clipped, strong", 1.0f, 0.5f, 5},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(17);
        std::normal_distribution<float> noise(0.0f, c.sigma);
        constexpr int kBits = 100000;
        std::vector<float> toward(kBits);  // each bit's sum taken toward the bit sent
        std::vector<float> soft(kBits);
        double magnitude = 0;
        for (int i = 0; i < kBits; ++i) {
            const float sent = (rng() & 1u) ? 1.0f : -1.0f;
            float sum = 0;
            for (int k = 0; k < c.samples; ++k)
                sum += std::fmax(-1.0f, std::fmin(1.0f, sent * c.level + noise(rng)));
            soft[i] = sum;
            toward[i] = sent * sum;
            magnitude += std::fabs(sum);
        }
        // Normalised as the demodulator does (by the mean magnitude), moments as it keeps them.
        double m1 = 0, m2 = 0, m4 = 0, mean = 0, square = 0;
        const double norm = magnitude / kBits;
        for (int i = 0; i < kBits; ++i) {
            const double y = soft[i] / norm;
            const double t = toward[i] / norm;
            m1 += std::fabs(y);
            m2 += y * y;
            m4 += y * y * y * y;
            mean += t;
            square += t * t;
        }
        SoftDecoder s;
        s.m1 = static_cast<float>(m1 / kBits);
        s.m2 = static_cast<float>(m2 / kBits);
        s.m4 = static_cast<float>(m4 / kBits);
        mean /= kBits;
        const double truth = 2 * mean / (square / kBits - mean * mean);
        float level = 0;
        float variance = 0;
        s.Levels(level, variance);
        EXPECT_NEAR(2 * level / variance / truth, 1.0, 0.12);
    }
}

// Air bits with real sync words and a preamble but no codeword in them: words three or more
// bits from every codeword, and address codewords with three bits turned, sent clearly so
// that the turned bits look sure. Nothing may come out at any rate.
TEST(SoftDecoding, CraftedFramesWithoutCodewordsMakeNoCalls) {
    std::mt19937 rng(23);
    auto farWord = [&] {
        for (;;) {
            const uint32_t w = rng();
            if ((SyndromeTable()[ComputeSyndrome(w)] & 15u) > 2)
                return w;
        }
    };
    auto turnedWord = [&] {
        Codeword w = EncodeCodeword(rng() & 0xFFFFFu);  // flag 0: an address word
        uint32_t turned = 0;
        while (__builtin_popcount(turned) < 3)
            turned |= 1u << (rng() % 31);  // the flag bit (31) stays that of an address
        return w ^ turned;
    };
    for (const bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "codewords with three bits turned" : "words far from codewords");
        for (uint32_t rate : {512u, 1200u, 2400u}) {
            SCOPED_TRACE(rate);
            std::vector<uint8_t> bits;
            for (int i = 0; i < 576; ++i)
                bits.push_back(static_cast<uint8_t>(i % 2 == 0));
            for (int batch = 0; batch < 20; ++batch) {
                for (int k = 31; k >= 0; --k)
                    bits.push_back((kDefaultSyncWord >> k) & 1u);
                for (int w = 0; w < 16; ++w) {
                    const uint32_t word = turned ? turnedWord() : farWord();
                    for (int k = 31; k >= 0; --k)
                        bits.push_back((word >> k) & 1u);
                }
            }
            BasebandOptions o;
            o.bitRate = rate;
            o.level = 0.4;
            std::vector<float> audio(2000, 0.0f);
            RenderBaseband(bits, o, audio);
            audio.insert(audio.end(), 20000, 0.0f);
            std::normal_distribution<float> gauss(0.0f, 0.4f / std::pow(10.0f, 12.0f / 20));
            for (float& s : audio)
                s += gauss(rng);
            Collector sink;
            auto engine = ToneOnlyEnhanced(sink);
            const auto pcm = ToPcm16(audio);
            engine->DemodulateSamples(pcm.data(), pcm.size());
            engine->Flush();
            EXPECT_TRUE(sink.records.empty()) << sink.records.size() << " made-up calls";
        }
    }
}

// Twenty calls at the SNR where the noise ladder finds 95 % (same signal and SNR definition):
// nearly all come back and none is made up.
TEST(SoftDecoding, CallsAtTheKneeComeBack) {
    struct Knee {
        uint32_t rate;
        double snrDb;
    };
    for (const Knee k : {Knee{512, -5.5}, Knee{1200, -1.8}, Knee{2400, 1.1}}) {
        SCOPED_TRACE(k.rate);
        std::vector<Call> calls;
        for (uint32_t i = 0; i < 20; ++i)
            calls.push_back({k.rate, 3000 + 101 * i, i % 4, static_cast<int>(i % 3),
                             i % 3 == 1 ? "112 4711" : "Call at the knee " + std::to_string(i)});
        CallAudio a;
        a.level = 0.3;
        a.noise = a.level / std::pow(10, k.snrDb / 20);
        a.leadIn = 3000;
        a.tail = 20000;
        const auto pcm = RenderCallAudio(calls, a, 31);
        Collector sink;
        auto engine = std::make_unique<CEngine>(&sink);
        engine->demod = 1;
        engine->DemodulateSamples(pcm.data(), pcm.size());
        engine->Flush();
        size_t found = 0;
        for (const CMsg& m : sink.records) {
            bool sent = false;
            for (const Call& c : calls)
                sent = sent || (c.address == m.address && c.function == m.function);
            EXPECT_TRUE(sent) << "made-up call " << m.address << " rate " << m.rateIndex << " fn "
                              << m.function;
            found += sent;
        }
        EXPECT_GE(found, 18u);
    }
}

}  // namespace
}  // namespace varlo::test
