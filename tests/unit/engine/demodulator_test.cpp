// Demodulator: slicer dead band, clock-recovery quality hysteresis, channel assignment and
// which decoders run.
#include <gtest/gtest.h>

#include <vector>

#include "collector.h"

namespace varlo::test {
namespace {

// Each rate index has its own fixed phase step, the same for both channels: rate 2 steps 14266,
// twice the 7133 of rate 1. The slicer index follows the channel, and quality starts at its floor
// of -30.
TEST(Demodulator, StepsFollowTheSampleRate) {
    CEngine engine;
    EXPECT_EQ(engine.Decoder(0, 0).step, 3043);
    EXPECT_EQ(engine.Decoder(0, 1).step, 7133);
    EXPECT_EQ(engine.Decoder(1, 2).step, 14266);
    EXPECT_EQ(engine.Decoder(1, 2).slicerIndex, 1);
    EXPECT_EQ(engine.Decoder(0, 0).quality, -30);
}

// A sample decides the bit only at magnitude 1024 or more; anything between -1023 and 1023 repeats
// the last output of that slicer index. Index 1 keeps its own state, which starts at 0.
TEST(Slicer, HoldsInsideTheDeadBandAndDecidesAtItsEdge) {
    CEngine engine;
    EXPECT_EQ(engine.Slice(1024, 0), 1);
    EXPECT_EQ(engine.Slice(1023, 0), 1);
    EXPECT_EQ(engine.Slice(-1023, 0), 1);  // held
    EXPECT_EQ(engine.Slice(-1024, 0), 0);
    EXPECT_EQ(engine.Slice(500, 0), 0);  // held
    EXPECT_EQ(engine.Slice(0, 1), 0);    // the other index is separate
    EXPECT_EQ(engine.Slice(5000, 1), 1);
    EXPECT_EQ(engine.Slice(0, 0), 0);
}

// Drives TrackClock with transitions that fall exactly mid-bit (good) or at the bit edge
// (bad) and checks the quality sequence.
TEST(ClockRecovery, QualityHysteresis) {
    CEngine engine;
    RateDecoder& d = engine.Decoder(0, 1);
    auto transition = [&](bool good) {
        // A good transition puts the phase at 0x8000 plus half a step; a bad one puts it at 0.
        d.phase = good ? 0x8000 + d.step / 2 : 0;
        engine.TrackClock(d, static_cast<uint8_t>(d.lastBit ^ 1));
    };
    // From -30, each good transition adds 1, reaching -1 after 29. The 30th jumps to 9, and 21
    // more reach the ceiling of 30.
    for (int i = 0; i < 29; ++i)
        transition(true);
    EXPECT_EQ(d.quality, -1);
    transition(true);
    EXPECT_EQ(d.quality, 9);
    for (int i = 0; i < 25; ++i)
        transition(true);
    EXPECT_EQ(d.quality, 30);
    // Bad transitions take 2 to -8 and 10 to 8, and stop at the floor of -30.
    d.quality = 2;
    transition(false);
    EXPECT_EQ(d.quality, -8);
    d.quality = 10;
    transition(false);
    EXPECT_EQ(d.quality, 8);
    d.quality = -29;
    transition(false);
    EXPECT_EQ(d.quality, -30);
}

TEST(ClockRecovery, ConstantInputStillClocksBitsWithoutChangingQuality) {
    Collector sink;
    CEngine engine(&sink);
    engine.firEnabled = 0;
    engine.rateMask = 2;
    // Only rate index 1 runs, with the filter off. The constant input never changes sign, so the
    // quality stays at its start.
    std::vector<int16_t> samples(11025, 8000);
    engine.DemodulateSamples(samples.data(), samples.size());
    const RateDecoder& d = engine.Decoder(0, 1);
    EXPECT_EQ(d.quality, -30);
    // 1200 bits in a second: the shift register is all ones.
    EXPECT_EQ(d.shiftRegister, 0xFFFFFFFFu);
}

// Packs 1024 samples as little-endian 16-bit values into the 2048-byte buffer that
// DemodulateBuffer reads, repeating the pattern as needed.
std::vector<uint8_t> Buffer16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> buffer(2048);
    for (size_t i = 0; i < 1024; ++i) {
        const uint16_t v = static_cast<uint16_t>(samples[i % samples.size()]);
        buffer[2 * i] = static_cast<uint8_t>(v & 0xFF);
        buffer[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    return buffer;
}

// Even samples go to channel 0 and odd ones to channel 1. The peak is stored as a magnitude, so
// -20000 records 20000.
TEST(DemodulateBuffer, SixteenBitStereoAlternatesChannelZeroThenOne) {
    CEngine engine;
    engine.channels = 1;
    const auto buffer = Buffer16({3000, -20000});
    engine.DemodulateBuffer(buffer.data());
    EXPECT_EQ(engine.peakLevel[0], 3000);
    EXPECT_EQ(engine.peakLevel[1], 20000);
}

// The byte order is reversed: even bytes go to channel 1 and odd ones to channel 0. Each byte
// becomes (v - 128) * 256, so 138 gives 2560.
TEST(DemodulateBuffer, EightBitStereoAlternatesChannelOneThenZero) {
    CEngine engine;
    engine.channels = 1;
    engine.eightBitSamples = 1;
    std::vector<uint8_t> buffer(2048);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = i % 2 == 0 ? 0 : 138;
    engine.DemodulateBuffer(buffer.data());
    EXPECT_EQ(engine.peakLevel[1], 32768);  // (0 - 128) * 256, even samples
    EXPECT_EQ(engine.peakLevel[0], 2560);
}

// Without channels set, channel 1 gets neither a peak nor a phase advance.
TEST(DemodulateBuffer, MonoNeverRunsChannelOne) {
    CEngine engine;
    engine.firEnabled = 0;
    const auto buffer = Buffer16({5000, 5000, -5000, -5000});
    engine.DemodulateBuffer(buffer.data());
    EXPECT_EQ(engine.peakLevel[1], 0);
    EXPECT_EQ(engine.Decoder(1, 1).phase, 0);
    EXPECT_NE(engine.Decoder(0, 1).phase, 0);
}

// Bit i of rateMask enables rate index i, so 2 advances only rate 1.
TEST(DemodulateBuffer, RateMaskSelectsDecoders) {
    CEngine engine;
    engine.rateMask = 2;
    const auto buffer = Buffer16({5000, -5000});
    engine.DemodulateBuffer(buffer.data());
    EXPECT_EQ(engine.Decoder(0, 0).phase, 0);
    EXPECT_NE(engine.Decoder(0, 1).phase, 0);
    EXPECT_EQ(engine.Decoder(0, 2).phase, 0);
}

// After a ramp of 0 to 1023, Delay(k) returns the sample k steps back, with 0 the newest.
TEST(DemodulateBuffer, FilterHistoryHoldsTheNewestSixteenSamples) {
    CEngine engine;
    engine.rateMask = 1;
    std::vector<int16_t> ramp(1024);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<int16_t>(i);
    const auto buffer = Buffer16(ramp);
    engine.DemodulateBuffer(buffer.data());
    const RateDecoder& d = engine.Decoder(0, 0);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(d.Delay(k), 1023 - k);
}

// Carrier detect needs usesndcrd, capturing and a positive quality at once. ResetQualityAndPeaks
// clears the quality, so detection drops again.
TEST(CarrierDetect, NeedsSoundCardCaptureAndAPositiveQuality) {
    CEngine engine;
    engine.Decoder(1, 2).quality = 5;
    EXPECT_FALSE(engine.IsCarrierDetected());
    engine.usesndcrd = 1;
    EXPECT_FALSE(engine.IsCarrierDetected());
    engine.capturing = true;
    EXPECT_TRUE(engine.IsCarrierDetected());
    engine.ResetQualityAndPeaks();
    EXPECT_FALSE(engine.IsCarrierDetected());
}

}  // namespace
}  // namespace varlo::test
