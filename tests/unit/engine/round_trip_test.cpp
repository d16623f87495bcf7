// Encoder -> framing -> discriminator audio -> demodulator -> synchroniser -> assembler.
#include <gtest/gtest.h>

#include <algorithm>

#include "call_audio.h"
#include "collector.h"

namespace varlo::test {
namespace {

struct RoundTripCase {
    const char* name;
    double noise;
    bool invert;
    double clockError;
    bool fir;
    uint8_t rateMask;
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, EveryCallComesBackExactlyOnce) {
    const RoundTripCase& p = GetParam();
    const std::vector<Call> calls = {
        {512, 1234567, 0, 1, "0815 4711"},
        {1200, 2097151, 3, 2, "Hello, World!"},
        {2400, 16, 1, 0, ""},
        {1200, 8 * 1000 + 5, 2, 2, "A longer alpha text that runs on into the next batch."},
        {2400, 99999, 0, 1, "-U[] 12"},
        {512, 4711, 2, 2, "Text at 512"},
    };
    Collector sink;
    CEngine engine(&sink);
    engine.firEnabled = p.fir;
    engine.rateMask = p.rateMask;
    engine.correctionLimit = 2;
    // Num, Beep, Alpha, Auto for function bits 0..3.
    engine.fct[0] = 1;
    engine.fct[1] = 0;
    engine.fct[2] = 2;
    engine.fct[3] = 3;
    const auto pcm = RenderCallAudio(
        calls, {.noise = p.noise, .clockError = p.clockError, .invert = p.invert}, 7);
    engine.DemodulateSamples(pcm.data(), pcm.size());
    // Trailing noise ends the last synchronisation.
    const auto tail = RenderCallAudio({}, {.noise = 0.3}, 8);
    for (int i = 0; i < 20; ++i)
        engine.DemodulateSamples(tail.data(), tail.size());

    ASSERT_EQ(sink.records.size(), calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        const CMsg& m = sink.records[i];
        EXPECT_EQ(m.address, calls[i].address);
        EXPECT_EQ(m.function, calls[i].function);
        EXPECT_EQ(m.rateIndex, RateIndexFromBitRate(calls[i].bitRate));
        EXPECT_EQ(m.msgType, static_cast<uint32_t>(calls[i].type));
        EXPECT_EQ(m.Source(), 1u);
        if (calls[i].type == 1) {
            EXPECT_EQ(m.text.substr(0, calls[i].text.size()), calls[i].text);
        } else if (calls[i].type == 2) {
            EXPECT_EQ(m.text.substr(0, calls[i].text.size()), calls[i].text);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Conditions, RoundTrip,
                         ::testing::Values(RoundTripCase{"Clean", 0.0, false, 0.0, false, 7},
                                           RoundTripCase{"CleanFir", 0.0, false, 0.0, true, 7},
                                           RoundTripCase{"Inverted", 0.0, true, 0.0, true, 7},
                                           RoundTripCase{"Noisy", 0.08, false, 0.0, true, 7},
                                           RoundTripCase{"ClockFast", 0.02, false, 0.005, true, 7},
                                           RoundTripCase{"ClockSlow", 0.02, true, -0.005, false,
                                                         7}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varlo::test

namespace varlo::test {
namespace {

// Inputs that hold no call: nothing may come out, whatever the settings.
TEST(NoSignal, PreambleAloneAndIdleCodewordsOnlyDecodeNothing) {
    const auto [preamble, idleOnly] = MakeNoCallBits();
    for (const auto* bits : {&preamble, &idleOnly}) {
        for (int fir = 0; fir < 2; ++fir) {
            Collector sink;
            CEngine engine(&sink);
            engine.firEnabled = static_cast<uint8_t>(fir);
            std::vector<float> audio;
            BasebandOptions o;
            o.bitRate = 1200;
            RenderBaseband(*bits, o, audio);
            const auto pcm = ToPcm16(audio);
            engine.DemodulateSamples(pcm.data(), pcm.size());
            engine.Flush();
            EXPECT_TRUE(sink.records.empty());
        }
    }
}

}  // namespace
}  // namespace varlo::test

namespace varlo::test {
namespace {

// A decoder that stops running in the middle of a reception (its rate taken out of the mask,
// or the second channel switched off) must not keep the shared polarity from flipping: an
// inverted call at another rate is decoded next.
struct StoppedDecoderCase {
    const char* name;
    int channelsBefore;  // 0 one channel, 1 two (the cut reception on the second)
    uint8_t maskBefore;
    uint8_t maskAfter;
};

class StoppedDecoder : public ::testing::TestWithParam<StoppedDecoderCase> {};

TEST_P(StoppedDecoder, LeavesNoSyncCreditBehind) {
    const StoppedDecoderCase& c = GetParam();
    Collector sink;
    CEngine engine(&sink);
    engine.correctionLimit = 2;
    engine.channels = c.channelsBefore;
    engine.rateMask = c.maskBefore;

    // Half of a 1200 bit/s call in normal polarity: its decoder is synchronised when cut.
    std::vector<float> audio;
    BasebandOptions o;
    o.bitRate = 1200;
    o.level = 0.4;
    RenderBaseband(CallBits({1200, 777, 0, 2, "cut short"}), o, audio);
    audio.resize(audio.size() / 2);
    auto cut = ToPcm16(audio);
    if (c.channelsBefore == 1) {
        std::vector<int16_t> stereo;
        for (int16_t s : cut)
            stereo.insert(stereo.end(), {0, s});  // the call on the second channel
        cut = stereo;
    }
    engine.DemodulateSamples(cut.data(), cut.size());
    ASSERT_NE(engine.Decoder(c.channelsBefore, 1).syncCredit, 0);

    engine.channels = 0;
    engine.rateMask = c.maskAfter;
    const auto inverted =
        RenderCallAudio({{512, 4711, 2, 2, "Inverted after"}}, {.invert = true}, 7);
    engine.DemodulateSamples(inverted.data(), inverted.size());
    engine.Flush();
    EXPECT_EQ(engine.Decoder(c.channelsBefore, 1).syncCredit, 0);
    const auto it = std::find_if(sink.records.begin(), sink.records.end(),
                                 [](const CMsg& m) { return m.address == 4711; });
    ASSERT_NE(it, sink.records.end()) << "the inverted call was not decoded";
    EXPECT_EQ(it->text.substr(0, 14), "Inverted after");
}

INSTANTIATE_TEST_SUITE_P(Cases, StoppedDecoder,
                         ::testing::Values(StoppedDecoderCase{"RateTakenOut", 0, 7, 1},
                                           StoppedDecoderCase{"SecondChannelOff", 1, 7, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varlo::test
