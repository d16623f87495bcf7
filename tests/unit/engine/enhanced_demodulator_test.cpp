// Enhanced demodulator: the soft codeword decoder's choices, round trips under the adverse
// conditions it is built for, weak signals the classic path loses, inputs without calls, a
// long stretch of noise, DCD and the polarity flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "call_audio.h"
#include "collector.h"
#include "soft_codeword.h"

namespace varlo::test {
namespace {

// LLRs of `word` (bit 31 first), every bit with reliability `reliability` except the listed
// positions, which arrive with the other sign and their own reliability.
std::vector<float> Llrs(Codeword word, float reliability,
                        const std::vector<std::pair<int, float>>& wrong) {
    std::vector<float> llr(32);
    for (int i = 0; i < 32; ++i)
        llr[i] = ((word >> (31 - i)) & 1u) ? reliability : -reliability;
    for (const auto& [p, r] : wrong)
        llr[31 - p] = llr[31 - p] > 0 ? -r : r;
    return llr;
}

struct SoftCase {
    const char* name;
    float reliability;                         // of the bits received right
    std::vector<std::pair<int, float>> wrong;  // bits received wrong, with their reliability
    uint8_t limit;
    bool accepted;
};

TEST(SoftCodeword, AcceptsOnlyWhatItCanVouchFor) {
    const Codeword sent = EncodeCodeword(0x12345);
    const SoftCase cases[] = {
        {"clean", 10, {}, 2, true},
        {"two doubtful bits", 10, {{3, 0.5f}, {17, 0.5f}}, 2, true},
        {"three doubtful bits, beyond hard correction",
         10,
         {{0, 0.3f}, {9, 0.3f}, {28, 0.3f}},
         2,
         true},
        {"four doubtful bits", 10, {{1, 0.2f}, {5, 0.2f}, {20, 0.2f}, {30, 0.2f}}, 2, true},
        {"two confident wrong bits", 10, {{4, 8.0f}, {22, 8.0f}}, 2, false},
        {"one confident wrong bit among doubtful ones",
         10,
         {{2, 0.3f}, {12, 0.3f}, {25, 12.0f}},
         2,
         false},
        {"right but weak everywhere: other codewords nearly as likely", 0.6f, {}, 2, false},
        {"correction off: clean", 10, {}, 0, true},
        {"correction off: one doubtful bit", 10, {{7, 0.1f}}, 0, false},
        {"correction off: valid but weak everywhere", 0.6f, {}, 0, false},
    };
    for (const SoftCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto llr = Llrs(sent, c.reliability, c.wrong);
        Codeword out = 0;
        EXPECT_EQ(DecodeSoftCodeword(llr.data(), c.limit, out), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(out, sent);
        }
    }
}

TEST(SoftCodeword, RejectsNoiseAndItsMarkerStaysUncorrectable) {
    // Words of pure noise carry no reliable bit: almost none may pass.
    std::mt19937 rng(3);
    std::normal_distribution<float> gauss(0.0f, 1.5f);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        float llr[32];
        for (float& v : llr)
            v = gauss(rng);
        Codeword out = 0;
        accepted += DecodeSoftCodeword(llr, 2, out);
    }
    EXPECT_LE(accepted, 10);  // a valid word by chance is 1 in 2048
    Codeword marker = kRejectedWord;
    EXPECT_FALSE(CorrectCodeword(marker, 2));
}

// Calls of every type at every rate, separated by silence, rendered like the encoder does.
const std::vector<Call> kCalls = {
    {512, 1234567, 0, 1, "0815 4711"},
    {1200, 2097151, 3, 2, "Hello, World!"},
    {2400, 16, 1, 0, ""},
    {1200, 8 * 1000 + 5, 2, 2, "A longer alpha text that runs on into the next batch."},
    {2400, 99999, 0, 1, "-U[] 12"},
    {512, 4711, 2, 2, "Text at 512"},
};

struct Conditions {
    const char* name;
    double level = 0.4;
    double snrDb = 40;  // SNR against a clean square wave of the level
    double clockError = 0;
    double dc = 0;
    bool invert = false;
    bool eightBit = false;
    int txDelay = 20;
    size_t leadIn = 3000;  // samples before the first call
};

std::vector<int16_t> Render(const std::vector<Call>& calls, const Conditions& c, unsigned seed) {
    CallAudio a;
    a.level = c.level;
    a.noise = c.level / std::pow(10, c.snrDb / 20);
    a.clockError = c.clockError;
    a.dc = c.dc;
    a.invert = c.invert;
    a.eightBit = c.eightBit;
    a.leadIn = c.leadIn;
    a.tail = 20000;  // noise after the last call ends it
    a.txDelay = c.txDelay;
    return RenderCallAudio(calls, a, seed);
}

std::unique_ptr<CEngine> Enhanced(Collector& sink) {
    auto engine = std::make_unique<CEngine>(&sink);
    engine->demod = 1;
    engine->correctionLimit = 2;
    engine->fct[0] = 1;  // Num, Beep, Alpha, Auto for function bits 0..3
    engine->fct[1] = 0;
    engine->fct[2] = 2;
    engine->fct[3] = 3;
    return engine;
}

class EnhancedRoundTrip : public ::testing::TestWithParam<Conditions> {};

TEST_P(EnhancedRoundTrip, EveryCallComesBackExactlyOnce) {
    const Conditions& c = GetParam();
    Collector sink;
    auto engine = Enhanced(sink);
    const auto pcm = Render(kCalls, c, 11);
    if (c.eightBit) {
        // Through 8-bit capture buffers as a sound card delivers them.
        engine->eightBitSamples = 1;
        std::vector<uint8_t> buffer(2048);
        for (size_t i = 0; i + 2048 <= pcm.size(); i += 2048) {
            for (size_t k = 0; k < 2048; ++k)
                buffer[k] = static_cast<uint8_t>((pcm[i + k] >> 8) + 128);
            engine->DemodulateBuffer(buffer.data());
        }
    } else {
        engine->DemodulateSamples(pcm.data(), pcm.size());
    }
    engine->Flush();
    ASSERT_EQ(sink.records.size(), kCalls.size());
    for (size_t i = 0; i < kCalls.size(); ++i) {
        SCOPED_TRACE(i);
        const CMsg& m = sink.records[i];
        EXPECT_EQ(m.address, kCalls[i].address);
        EXPECT_EQ(m.function, kCalls[i].function);
        EXPECT_EQ(m.rateIndex, RateIndexFromBitRate(kCalls[i].bitRate));
        EXPECT_EQ(m.msgType, static_cast<uint32_t>(kCalls[i].type));
        EXPECT_EQ(m.text.substr(0, kCalls[i].text.size()), kCalls[i].text);
    }
    EXPECT_EQ(engine->polarity, c.invert ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Conditions, EnhancedRoundTrip,
                         ::testing::Values(Conditions{"Clean"}, Conditions{"Noisy", 0.4, 6},
                                           Conditions{"Inverted", 0.4, 10, 0, 0, true},
                                           Conditions{"ClockFast", 0.4, 10, 0.01},
                                           Conditions{"ClockSlow", 0.4, 10, -0.01},
                                           Conditions{"DcOffset", 0.4, 10, 0, 0.25},
                                           Conditions{"OnePercentLevel", 0.01, 10},
                                           Conditions{"FullScale", 1.0, 10},
                                           Conditions{"EightBit", 0.4, 10, 0, 0, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two bits of a 2400 bit/s transmission read as one of 1200 bit/s come close to codewords
// now and then (a lower acceptance margin lets them through as calls): with every rate
// listening, the slower decoders must not take them for calls.
TEST(EnhancedDemodulator, AFasterTransmissionMakesNoCallAtASlowerRate) {
    for (const double snr : {4.0, 10.0, 30.0}) {
        SCOPED_TRACE(snr);
        std::vector<Call> calls;
        for (uint32_t i = 0; i < 20; ++i)
            calls.push_back({2400, 7000 + 53 * i, i % 4, static_cast<int>(i % 3),
                             i % 3 == 1 ? "2400 0815" : "Fast call " + std::to_string(i)});
        const auto pcm = Render(calls, Conditions{"fast", 0.3, snr, 0, 0, true}, 41);
        Collector sink;
        auto engine = Enhanced(sink);
        engine->rateMask = 7;
        for (int& f : engine->fct)
            f = 3;  // Auto: tone-only calls come out whatever their function
        engine->DemodulateSamples(pcm.data(), pcm.size());
        engine->Flush();
        size_t fast = 0;
        for (const CMsg& m : sink.records) {
            EXPECT_EQ(m.rateIndex, RateIndexFromBitRate(2400)) << "call " << m.address;
            fast += m.rateIndex == RateIndexFromBitRate(2400);
        }
        EXPECT_GE(fast, 18u);
    }
}

// A receiver's squelch opens when a transmission ends: loud noise follows the last batch at
// once. Read with the scale of the signal just gone, it comes close to codewords now and then;
// no call may come of it, at any rate.
TEST(EnhancedDemodulator, NoiseAfterATransmissionMakesNoCall) {
    std::mt19937 rng(77);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    std::vector<float> audio(3000, 0.0f);
    std::vector<uint32_t> sent;
    const uint32_t rates[] = {512, 1200, 2400};
    for (uint32_t i = 0; i < 150; ++i) {
        const Call call{rates[i % 3], 20000 + 97 * i, i % 4, 0, ""};
        sent.push_back(call.address);
        BasebandOptions o;
        o.bitRate = call.bitRate;
        o.level = 0.3;
        const size_t start = audio.size();
        RenderBaseband(CallBits(call, 20), o, audio);
        // The rendered tail decays into silence: cut it where the last bit ends.
        audio.resize(start + CallBits(call, 20).size() * 11025 / call.bitRate);
        for (size_t k = start; k < audio.size(); ++k)
            audio[k] += 0.01f * gauss(rng);
        for (int k = 0; k < 11025 / 2; ++k)
            audio.push_back(0.6f * gauss(rng));
        audio.insert(audio.end(), 3000, 0.0f);
    }
    Collector sink;
    auto engine = Enhanced(sink);
    engine->rateMask = 7;
    for (int& f : engine->fct)
        f = 0;  // every accepted address word is a call
    const auto pcm = ToPcm16(audio);
    engine->DemodulateSamples(pcm.data(), pcm.size());
    engine->Flush();
    size_t found = 0;
    for (const CMsg& m : sink.records) {
        const bool wasSent = std::find(sent.begin(), sent.end(), m.address) != sent.end();
        EXPECT_TRUE(wasSent) << "made up: " << m.address << " rate index " << m.rateIndex;
        found += wasSent;
    }
    EXPECT_GE(found, 145u);
}

// Calls at an SNR where the classic path with its filter loses many of them: the enhanced
// one finds nearly all, and nothing that was not sent (the classic path makes some up here).
TEST(EnhancedDemodulator, FindsWeakCallsTheClassicPathLoses) {
    struct Weak {
        uint32_t rate;
        double snrDb;
    };
    for (const Weak w : {Weak{512, -2.0}, Weak{1200, 0.0}, Weak{2400, 4.0}}) {
        SCOPED_TRACE(w.rate);
        std::vector<Call> calls;
        for (uint32_t i = 0; i < 20; ++i)
            calls.push_back({w.rate, 5000 + 37 * i, i % 4, static_cast<int>(i % 3),
                             i % 3 == 1 ? "0815 4711" : "Weak call number " + std::to_string(i)});
        Conditions c{"weak", 0.3, w.snrDb};
        const auto pcm = Render(calls, c, 21);
        size_t found[2] = {0, 0};
        for (int enhanced = 0; enhanced < 2; ++enhanced) {
            Collector sink;
            auto engine = Enhanced(sink);
            engine->demod = static_cast<uint8_t>(enhanced);
            engine->firEnabled = 1;
            for (int& f : engine->fct)
                f = 3;  // Auto: the type comes from the words themselves
            engine->DemodulateSamples(pcm.data(), pcm.size());
            engine->Flush();
            for (const CMsg& m : sink.records) {
                bool sent = false;
                for (const Call& call : calls)
                    sent = sent || (call.address == m.address && call.function == m.function);
                if (enhanced) {
                    EXPECT_TRUE(sent) << "made-up call " << m.address;
                }
                found[enhanced] += sent;
            }
        }
        EXPECT_GE(found[1], 18u);
        EXPECT_LE(found[0], 16u) << "the classic path was expected to lose calls here";
    }
}

// A call with the shortest preamble a transmitter sends, out of digital silence (a receiver
// whose squelch was closed): the decoder's levels start from nothing and must settle within
// the preamble.
TEST(EnhancedDemodulator, FindsACallWithTheShortestPreambleAfterSilence) {
    for (const uint32_t rate : {512u, 1200u, 2400u}) {
        for (const size_t silence : {3000u, 5512u, 40000u}) {
            SCOPED_TRACE(testing::Message() << rate << " after " << silence << " samples");
            Conditions c{.name = "silent", .level = 0.2, .snrDb = 300, .invert = silence == 5512};
            c.txDelay = 0;
            c.leadIn = silence;
            const auto pcm = Render({{rate, 1234567, 3, 2, "Out of silence"}}, c, 3);
            Collector sink;
            auto engine = Enhanced(sink);
            engine->DemodulateSamples(pcm.data(), pcm.size());
            engine->Flush();
            ASSERT_EQ(sink.records.size(), 1u);
            EXPECT_EQ(sink.records[0].text.rfind("Out of silence", 0), 0u);
        }
    }
}

TEST(EnhancedDemodulator, ARateTakenBackIntoTheMaskDecodesAtOnce) {
    // A rate left out of the mask for a while keeps its old bit timing; taken back in, it
    // must pick up the signal where it stands instead of walking through samples long gone.
    const std::vector<Call> call = {{1200, 1234567, 3, 2, "Fire at the mill"}};
    const auto pcm = Render(call, Conditions{"clean"}, 5);
    Collector sink;
    auto engine = Enhanced(sink);
    engine->rateMask = 1u << 2;  // 2400 only, for longer than the preamble takes to catch up
    const std::vector<int16_t> quiet(200000, 0);
    engine->DemodulateSamples(quiet.data(), quiet.size());
    engine->DemodulateSamples(pcm.data(), pcm.size());
    engine->Flush();
    EXPECT_TRUE(sink.records.empty());
    engine->rateMask = 1u << 1;  // 1200 only
    engine->DemodulateSamples(pcm.data(), pcm.size());
    engine->Flush();
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].address, 1234567u);
    EXPECT_EQ(sink.records[0].text.rfind("Fire at the mill", 0), 0u);
}

TEST(EnhancedDemodulator, InputsWithoutCallsDecodeNothing) {
    const auto [preamble, idleOnly] = MakeNoCallBits();
    std::mt19937 rng(9);
    std::normal_distribution<float> gauss(0.0f, 0.3f);
    std::vector<float> noise(11025 * 60);
    for (float& s : noise)
        s = gauss(rng);
    std::vector<std::pair<const char*, std::vector<float>>> inputs = {
        {"silence", std::vector<float>(11025 * 10, 0.0f)}, {"noise", noise}};
    for (const auto* bits : {&preamble, &idleOnly}) {
        for (uint32_t rate : {512u, 1200u, 2400u}) {
            BasebandOptions o;
            o.bitRate = rate;
            std::vector<float> audio;
            RenderBaseband(*bits, o, audio);
            inputs.push_back({bits == &preamble ? "preamble" : "idle", audio});
        }
    }
    for (const auto& [name, audio] : inputs) {
        SCOPED_TRACE(name);
        Collector sink;
        auto engine = Enhanced(sink);
        const auto pcm = ToPcm16(audio);
        engine->DemodulateSamples(pcm.data(), pcm.size());
        engine->Flush();
        EXPECT_TRUE(sink.records.empty()) << sink.records.size() << " calls";
    }
}

// Half an hour of white noise through all three rates, correction on, with every function
// code a tone-only call (one accepted address word would be a call): nothing may come out.
TEST(EnhancedDemodulator, LongNoiseMakesNoCalls) {
    Collector sink;
    auto engine = Enhanced(sink);
    for (int& f : engine->fct)
        f = 0;
    std::mt19937 rng(2024);
    std::normal_distribution<float> gauss(0.0f, 6000.0f);
    std::vector<int16_t> pcm(11025);
    for (int second = 0; second < 1800; ++second) {
        for (int16_t& s : pcm)
            s = static_cast<int16_t>(std::fmax(-32768.0f, std::fmin(32767.0f, gauss(rng))));
        engine->DemodulateSamples(pcm.data(), pcm.size());
    }
    engine->Flush();
    EXPECT_TRUE(sink.records.empty()) << sink.records.size() << " false calls";
}

TEST(EnhancedDemodulator, CarrierDetectFollowsTheSignal) {
    Collector sink;
    auto engine = Enhanced(sink);
    engine->usesndcrd = 1;
    engine->capturing = true;
    std::vector<uint8_t> preamble;
    for (int i = 0; i < 600; ++i)
        preamble.push_back(static_cast<uint8_t>(i % 2 == 0));
    BasebandOptions o;
    o.bitRate = 1200;
    std::vector<float> audio;
    RenderBaseband(preamble, o, audio);
    auto pcm = ToPcm16(audio);
    engine->DemodulateSamples(pcm.data(), pcm.size());
    EXPECT_TRUE(engine->IsCarrierDetected());
    EXPECT_GT(engine->Decoder(0, 1).quality, 0);

    std::mt19937 rng(4);
    std::normal_distribution<float> gauss(0.0f, 0.3f);
    for (float& s : audio)
        s = gauss(rng);
    pcm = ToPcm16(audio);
    for (int i = 0; i < 4; ++i)
        engine->DemodulateSamples(pcm.data(), pcm.size());
    EXPECT_FALSE(engine->IsCarrierDetected());
}

}  // namespace
}  // namespace varlo::test
