// Decoder health against audio with known impairments, made with the real encoder and
// synthesiser: the state, the measured Eb/N0 and clock offset, the counters and the finding.
#include <gtest/gtest.h>

#include <cmath>

#include "call_audio.h"
#include "diagnosis.h"

namespace varlo::test {
namespace {

// Signal amplitude most cases render at, and the default reference for NoiseFor; the Impairment
// table departs from it only to make a signal weak, clipped or absent.
constexpr double kLevel = 0.4;

// Noise standard deviation that gives `ebn0Db` for a signal of `level` at `rate`.
double NoiseFor(double ebn0Db, uint32_t rate, double level = kLevel) {
    // Samples per bit need not be whole, so the division is done in double; doubling the rate
    // halves it.
    const double samplesPerBit = static_cast<double>(CEngine::kSampleRate) / rate;
    // Solves Eb/N0 = level² · samplesPerBit / (2σ²) for σ: at 10 dB the ratio is 10, so σ = level
    // · sqrt(samplesPerBit / 20), and at the same Eb/N0 a rate twice as fast needs a σ smaller by
    // √2.
    return level * std::sqrt(samplesPerBit / (2 * std::pow(10.0, ebn0Db / 10)));
}

// The same three calls at one rate, differing in address, function, type and text length, so each
// measurement sees more than one call shape.
std::vector<Call> ThreeCalls(uint32_t rate) {
    return {{rate, 1234567, 3, 2, "Health check one"},
            {rate, 4711, 0, 1, "0815 4711"},
            {rate, 99999, 3, 2, "Health check three, a little longer than the first"}};
}

// Engine plus the snapshot it last produced; sink is declared before engine because the engine is
// built with its address, and members are constructed in declaration order.
struct Listener {
    Collector sink;
    CEngine engine{&sink};
    HealthSnapshot health;

    // Mask 7 enables all three rates: the RateOff cases show 6 leaving out 512 and 3 leaving out
    // 2400. The FIR filter is always on here.
    Listener(uint8_t demod, uint8_t rateMask = 7) {
        engine.demod = demod;
        engine.firEnabled = 1;
        engine.rateMask = rateMask;
    }
    // Feed can run more than once: counters go on from earlier feeds, and health is overwritten
    // with the newest snapshot.
    void Feed(const std::vector<int16_t>& pcm) {
        // In capture-buffer sized pieces, as the program feeds it.
        for (size_t i = 0; i < pcm.size(); i += 1024)
            engine.DemodulateSamples(pcm.data() + i, std::min<size_t>(1024, pcm.size() - i));
        // Flushing before the snapshot lets it reflect the end of the fed audio rather than a
        // reception left open by the last buffer.
        engine.Flush();
        engine.TakeHealthSnapshot(health);
    }
    const RateHealth& Rate(uint32_t rate) const {
        // Channel 0's row, with the column chosen by rate; the delta test reads 1200 bit/s as slot
        // 1.
        return health.rate[0][HealthMeter::SlotOfRate(rate)];
    }
    Diagnosis Diagnosed(bool customSyncWord = false) const {
        // Passes the engine's own rate mask, so a call at a masked rate can be found as
        // kRateSwitchedOff.
        DiagnosisSettings s;
        s.rateMask = engine.rateMask;
        s.customSyncWord = customSyncWord;
        return Diagnose(health, s);
    }
};

// --- Eb/N0 -----------------------------------------------------------------------------

struct SnrCase {
    uint8_t demod;
    uint32_t rate;
    double ebn0Db;
};

class HealthSnr : public ::testing::TestWithParam<SnrCase> {};

// Seed 11 fixes the noise, so a case gives the same reading on every run.
TEST_P(HealthSnr, LastCallSnrWithinOneDecibel) {
    const SnrCase& p = GetParam();
    Listener run(p.demod);
    run.Feed(RenderCallAudio(ThreeCalls(p.rate),
                             {.level = kLevel, .noise = NoiseFor(p.ebn0Db, p.rate)}, 11));
    const RateHealth& h = run.Rate(p.rate);
    ASSERT_GE(h.calls, 1u);
    ASSERT_TRUE(h.hasCallSnr);
    EXPECT_NEAR(h.callSnrDb, p.ebn0Db, 1.0);
}

// Two demodulators times three rates times three levels give 18 cases; the loop below adds six
// more at 5 and 7 dB, enhanced only.
std::vector<SnrCase> SnrCases() {
    std::vector<SnrCase> cases;
    for (uint8_t demod : {0, 1}) {
        for (uint32_t rate : {512u, 1200u, 2400u}) {
            for (double db : {10.0, 15.0, 20.0})
                cases.push_back({demod, rate, db});
        }
    }
    // Near the decoding limit only the enhanced demodulator still gets the calls.
    for (uint32_t rate : {512u, 1200u, 2400u}) {
        cases.push_back({1, rate, 5.0});
        cases.push_back({1, rate, 7.0});
    }
    return cases;
}

// Names such as Enhanced1200_15dB; the int cast drops the fraction, and names stay unique because
// every level here is whole.
INSTANTIATE_TEST_SUITE_P(Ladder, HealthSnr, ::testing::ValuesIn(SnrCases()), [](const auto& info) {
    const SnrCase& p = info.param;
    return std::string(p.demod ? "Enhanced" : "Classic") + std::to_string(p.rate) + "_" +
           std::to_string(static_cast<int>(p.ebn0Db)) + "dB";
});

// --- Clock offset ------------------------------------------------------------------------

struct ClockCase {
    uint8_t demod;
    uint32_t rate;
    double ppm;
};

class HealthClock : public ::testing::TestWithParam<ClockCase> {};

// Noise fixed at 15 dB with seed 12, so only the clock error varies; ppm is scaled by 1e-6 into
// the fraction clockError takes. At 1500 ppm a reading from 1480 to 1520 passes.
TEST_P(HealthClock, SenderClockWithinTwentyPpm) {
    const ClockCase& p = GetParam();
    Listener run(p.demod);
    run.Feed(RenderCallAudio(
        ThreeCalls(p.rate),
        {.level = kLevel, .noise = NoiseFor(15, p.rate), .clockError = p.ppm * 1e-6}, 12));
    const RateHealth& h = run.Rate(p.rate);
    ASSERT_GE(h.calls, 1u);
    ASSERT_TRUE(h.hasClock);
    EXPECT_NEAR(h.clockPpm, p.ppm, 20.0);
}

// Rates, signs and demodulators are spread over six cases rather than crossed; names read like
// Classic2400_minus2500, and the zero case gives plus0.
INSTANTIATE_TEST_SUITE_P(Offsets, HealthClock,
                         ::testing::Values(ClockCase{0, 1200, 0}, ClockCase{0, 512, 1500},
                                           ClockCase{0, 2400, -2500}, ClockCase{1, 1200, 300},
                                           ClockCase{1, 512, -800}, ClockCase{1, 2400, 2500}),
                         [](const auto& info) {
                             const ClockCase& p = info.param;
                             return std::string(p.demod ? "Enhanced" : "Classic") +
                                    std::to_string(p.rate) + "_" + (p.ppm < 0 ? "minus" : "plus") +
                                    std::to_string(static_cast<int>(std::fabs(p.ppm)));
                         });

// --- Impairments and their findings ------------------------------------------------------

struct Impairment {
    const char* name;
    uint8_t demod;
    uint32_t rate;
    uint8_t rateMask;
    // Kept apart from noiseLevel so Clipping can overdrive the signal to 1.6 and NoiseOnly remove
    // it with 0.0 while the noise stays what a call at kLevel would get.
    double level;
    double noiseLevel;  // the signal level the noise is set against
    double ebn0Db;
    double clockPpm;
    bool otherPolarity;  // the reverse of what transmitters send
    uint32_t syncword;   // sent
    size_t cutBits;      // preamble bits the squelch swallows
    bool calls;          // whether any call arrives
    DiagnosisCode code;
};

// Built by hand rather than through RenderCallAudio so the preamble can be cut and the sync word,
// polarity and bit rate changed per case; 3000 silent samples lead, 30000 follow each call, and
// the noise covers the gaps too.
std::vector<int16_t> ImpairedAudio(const Impairment& p) {
    std::vector<float> audio(3000, 0.0f);
    for (const Call& call : ThreeCalls(p.rate)) {
        // Erasing from the front shortens the preamble; cutBits must stay below the bit count, or
        // the erase runs past the end.
        std::vector<uint8_t> bits = CallBits(call, 20, p.syncword);
        bits.erase(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(p.cutBits));
        BasebandOptions o;
        // Clock error shows as a changed bit rate: 2500 ppm at 1200 bit/s renders at 1203 bit/s.
        o.bitRate = call.bitRate * (1 + p.clockPpm * 1e-6);
        // As transmitters send it (binary 0 the positive level), or the other way round.
        o.invert = !p.otherPolarity;
        o.level = p.level;
        RenderBaseband(bits, o, audio);
        // Silence after each call separates the calls and lets the last one end before the audio
        // does.
        audio.insert(audio.end(), 30000, 0.0f);
    }
    // Fixed seed, so every case meets the same noise from run to run.
    std::mt19937 rng(5);
    std::normal_distribution<float> gauss(
        0.0f, static_cast<float>(NoiseFor(p.ebn0Db, p.rate, p.noiseLevel)));
    for (float& s : audio)
        s += gauss(rng);
    return ToPcm16(audio);
}

class HealthFinding : public ::testing::TestWithParam<Impairment> {};

TEST_P(HealthFinding, NamesTheImpairment) {
    const Impairment& p = GetParam();
    Listener run(p.demod, p.rateMask);
    run.Feed(ImpairedAudio(p));
    const RateHealth& h = run.Rate(p.rate);
    EXPECT_EQ(h.calls > 0, p.calls) << h.calls;
    // customSyncWord is true only for the cases that send kOtherSync.
    const Diagnosis d = run.Diagnosed(p.syncword != kDefaultSyncWord);
    // Compared as names, so a failure prints readable findings instead of enum values.
    EXPECT_EQ(DiagnosisCodeName(d.code), std::string(DiagnosisCodeName(p.code)));
    // These three findings are not checked for a bit rate; every other one must carry the rate the
    // calls were sent at.
    if (d.code != DiagnosisCode::kClipping && d.code != DiagnosisCode::kNoSignal &&
        d.code != DiagnosisCode::kSignalNoPreamble) {
        EXPECT_EQ(d.bitRate, static_cast<int>(p.rate));
    }
    // Polarity is checked only where calls arrive; 0 means the transmitters' polarity and 1 the
    // reverse.
    if (p.calls) {
        EXPECT_EQ(h.polarity, p.otherPolarity ? 1 : 0);
    }
}

// Differs from 0x7CD215D8 in exactly the eight bits set in the mask.
constexpr uint32_t kOtherSync = 0x7CD215D8u ^ 0x00F00F00u;

// Each row's name becomes the test name; CutPreamble and ClockOff still decode their calls but are
// named for their impairment, while the wrong sync word and a switched-off rate let no call
// through.
INSTANTIATE_TEST_SUITE_P(
    Recordings, HealthFinding,
    ::testing::Values(Impairment{"Clean", 1, 1200, 7, kLevel, kLevel, 18, 0, false,
                                 kDefaultSyncWord, 0, true, DiagnosisCode::kCallsDecoded},
                      Impairment{"CleanClassic", 0, 2400, 7, kLevel, kLevel, 20, 0, false,
                                 kDefaultSyncWord, 0, true, DiagnosisCode::kCallsDecoded},
                      Impairment{"OtherPolarity", 1, 512, 7, kLevel, kLevel, 18, 0, true,
                                 kDefaultSyncWord, 0, true, DiagnosisCode::kCallsInverted},
                      Impairment{"OtherPolarityClassic", 0, 1200, 7, kLevel, kLevel, 18, 0, true,
                                 kDefaultSyncWord, 0, true, DiagnosisCode::kCallsInverted},
                      Impairment{"Weak", 1, 1200, 7, 0.15, 0.15, 9, 0, false, kDefaultSyncWord, 0,
                                 true, DiagnosisCode::kCallsWeak},
                      Impairment{"Clipping", 1, 1200, 7, 1.6, kLevel, 18, 0, false,
                                 kDefaultSyncWord, 0, true, DiagnosisCode::kClipping},
                      Impairment{"ClockOff", 1, 1200, 7, kLevel, kLevel, 18, 2500, false,
                                 kDefaultSyncWord, 0, true, DiagnosisCode::kCallsClockOff},
                      Impairment{"WrongSyncWord", 1, 1200, 7, kLevel, kLevel, 18, 0, false,
                                 kOtherSync, 0, false, DiagnosisCode::kPreambleNoSync},
                      Impairment{"WrongSyncWordClassic", 0, 512, 7, kLevel, kLevel, 18, 0, false,
                                 kOtherSync, 0, false, DiagnosisCode::kPreambleNoSync},
                      Impairment{"CutPreamble", 1, 1200, 7, kLevel, kLevel, 18, 0, false,
                                 kDefaultSyncWord, 700, true, DiagnosisCode::kCallsCutPreamble},
                      Impairment{"CutPreambleClassic", 0, 2400, 7, kLevel, kLevel, 18, 0, false,
                                 kDefaultSyncWord, 800, true, DiagnosisCode::kCallsCutPreamble},
                      Impairment{"RateOff", 1, 512, 6, kLevel, kLevel, 18, 0, false,
                                 kDefaultSyncWord, 0, false, DiagnosisCode::kRateSwitchedOff},
                      Impairment{"RateOffClassic", 0, 2400, 3, kLevel, kLevel, 18, 0, false,
                                 kDefaultSyncWord, 0, false, DiagnosisCode::kRateSwitchedOff},
                      Impairment{"NoiseOnly", 1, 1200, 7, 0.0, kLevel, 10, 0, false,
                                 kDefaultSyncWord, 0, false, DiagnosisCode::kSignalNoPreamble}),
    [](const auto& info) { return std::string(info.param.name); });

// Five seconds of zero samples: the finding is kNoSignal and the 1200 bit/s decoder never leaves
// searching.
TEST(HealthFinding, SilenceIsNoSignal) {
    Listener run(1);
    run.Feed(std::vector<int16_t>(5 * CEngine::kSampleRate, 0));
    EXPECT_EQ(run.Diagnosed().code, DiagnosisCode::kNoSignal);
    EXPECT_EQ(run.Rate(1200).state, DecoderState::kSearching);
}

// An SDR channel's decoders get bits, not sound: no level finding applies, and a lone sync
// word (what noise on an empty channel makes now and then) is no transmission.
TEST(HealthFinding, SdrChannelsAreJudgedByTheirBits) {
    // Snapshots built by hand with one slot's counters set, so the finding rests on the counters
    // and the source kind alone.
    const struct {
        const char* name;
        SourceKind source;
        int slot;
        uint64_t preambles, syncs, calls;
        DiagnosisCode code;
    } cases[] = {
        {"calls", SourceKind::kSdr, 1, 1, 1, 2, DiagnosisCode::kCallsDecoded},
        {"lone sync", SourceKind::kSdr, 2, 0, 1, 0, DiagnosisCode::kChannelNoPreamble},
        {"nothing", SourceKind::kSdr, 0, 0, 0, 0, DiagnosisCode::kChannelNoPreamble},
        {"preamble only", SourceKind::kSdr, 0, 2, 0, 0, DiagnosisCode::kPreambleNoSync},
        {"sound without samples", SourceKind::kSoundCard, 1, 1, 1, 2, DiagnosisCode::kNoInput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HealthSnapshot h;
        // enabled is set so the finding is not kHealthOff; the level row stays empty, which is why
        // the sound-card case is kNoInput even with calls counted.
        h.enabled = true;
        h.demod = 1;
        RateHealth& r = h.rate[0][c.slot];
        r.preambles = c.preambles;
        r.syncs = c.syncs;
        r.calls = c.calls;
        DiagnosisSettings settings;
        settings.source = c.source;
        EXPECT_EQ(DiagnosisCodeName(Diagnose(h, settings).code),
                  std::string(DiagnosisCodeName(c.code)));
    }
}

// --- States and counters -----------------------------------------------------------------

TEST(HealthState, FollowsAReceptionFromPreambleToCall) {
    // One clean 1200 bit/s call fed up to three stopping points, with a snapshot after each and no
    // Flush, so the reception stays open between them.
    Listener run(1);
    const std::vector<uint8_t> bits = CallBits({1200, 1234567, 3, 2, "State"});
    std::vector<float> audio;
    BasebandOptions o;
    o.bitRate = 1200;
    RenderBaseband(bits, o, audio);
    const auto pcm = ToPcm16(audio);
    // Bit positions become sample offsets through perBit; the casts truncate, so a stop can fall a
    // fraction of a sample early.
    const double perBit = static_cast<double>(CEngine::kSampleRate) / 1200;
    // Into the preamble (816 bits), after the address (codeword 14 of the first batch, at bit
    // 1296) and its message word, and well after the call's last word.
    const size_t stops[] = {static_cast<size_t>(700 * perBit), static_cast<size_t>(1370 * perBit),
                            static_cast<size_t>(2000 * perBit)};
    const DecoderState want[] = {DecoderState::kPreamble, DecoderState::kReceiving,
                                 DecoderState::kSynchronised};
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        // Only the stretch since the previous stop is fed, so the engine sees the call once, in
        // order.
        run.engine.DemodulateSamples(pcm.data() + at, stops[i] - at);
        at = stops[i];
        run.engine.TakeHealthSnapshot(run.health);
        EXPECT_EQ(DecoderStateName(run.Rate(1200).state), std::string(DecoderStateName(want[i])))
            << i;
        EXPECT_EQ(run.Rate(512).state, DecoderState::kSearching);
    }
    EXPECT_EQ(run.Rate(1200).preambles, 1u);
    EXPECT_EQ(run.Rate(1200).syncs, 1u);
}

// The meter reads the enhanced demodulator's running sums while it runs and keeps its own
// otherwise: a switch between the two between buffers, either way, keeps its time and its
// figures.
TEST(HealthState, MeasuresOnAcrossASwitchOfDemodulator) {
    // Noise for 18 dB at 1200 bit/s, the level the SNR check below expects within 1.5 dB.
    const double noise = NoiseFor(18, 1200);
    for (const uint8_t first : {0, 1}) {
        SCOPED_TRACE(int(first));
        Listener run(first);
        const auto calls = RenderCallAudio(ThreeCalls(1200), {.level = kLevel, .noise = noise}, 3);
        run.Feed(calls);
        // The switch falls between two Feed calls, after a Flush, never inside a buffer; runs go
        // classic then enhanced and enhanced then classic.
        run.engine.demod = static_cast<uint8_t>(1 - first);
        run.Feed(calls);
        EXPECT_EQ(run.sink.records.size(), 6u);
        EXPECT_EQ(run.Rate(1200).syncs, 6u);
        // Level samples from both feeds are kept: twice the length of one feed.
        EXPECT_EQ(run.health.level[0].samples, 2 * calls.size());
        ASSERT_TRUE(run.Rate(1200).hasCallSnr);
        EXPECT_NEAR(run.Rate(1200).callSnrDb, 18.0, 1.5);
        EXPECT_EQ(run.Rate(1200).calls, 6u);
    }
}

// A decoder of another rate finds sync words inside a transmission (it reads that signal at
// the wrong rate) and refuses what follows. That is no reception: its row stays searching,
// with no transmission, polarity or codewords, while the transmission's own rate has the
// calls. Looked at after every buffer, as the signal view does, in both polarities.
TEST(HealthState, ATransmissionIsNoReceptionAtTheOtherRates) {
    // Twelve runs: two demodulators, three rates, both polarities, each with seed 21 and noise for
    // 20 dB.
    for (const uint8_t demod : {0, 1}) {
        for (const uint32_t rate : {512u, 1200u, 2400u}) {
            for (const bool invert : {false, true}) {
                SCOPED_TRACE(std::string(demod ? "enhanced " : "classic ") + std::to_string(rate) +
                             (invert ? " inverted" : ""));
                Listener run(demod);
                const auto pcm = RenderCallAudio(
                    ThreeCalls(rate),
                    {.level = kLevel, .noise = NoiseFor(20, rate), .invert = invert}, 21);
                // Per slot, how many snapshots showed synchronised or receiving; the bool adds as
                // 0 or 1.
                uint64_t seenSynchronised[kHealthRates] = {};
                for (size_t i = 0; i < pcm.size(); i += 1024) {
                    run.engine.DemodulateSamples(pcm.data() + i,
                                                 std::min<size_t>(1024, pcm.size() - i));
                    // Snapshot after every 1024-sample buffer, without flushing, as the signal
                    // view reads it.
                    run.engine.TakeHealthSnapshot(run.health);
                    for (int r = 0; r < kHealthRates; ++r) {
                        const DecoderState s = run.health.rate[0][r].state;
                        seenSynchronised[r] +=
                            s == DecoderState::kSynchronised || s == DecoderState::kReceiving;
                    }
                }
                run.engine.Flush();
                run.engine.TakeHealthSnapshot(run.health);
                // The transmission's own rate must decode all three calls and show a reception at
                // some point.
                EXPECT_EQ(run.Rate(rate).calls, 3u);
                EXPECT_GT(seenSynchronised[HealthMeter::SlotOfRate(rate)], 0u);
                for (const uint32_t other : {512u, 1200u, 2400u}) {
                    if (other == rate)
                        continue;
                    SCOPED_TRACE(other);
                    const RateHealth& h = run.Rate(other);
                    // No snapshot of another rate may ever have shown a reception, and its
                    // counters stay at zero with polarity -1.
                    EXPECT_EQ(seenSynchronised[HealthMeter::SlotOfRate(other)], 0u);
                    EXPECT_EQ(h.syncs, 0u);
                    EXPECT_EQ(h.polarity, -1);
                    EXPECT_EQ(h.codewords, 0u);
                    EXPECT_EQ(h.rejected, 0u);
                    EXPECT_FALSE(h.hasCallSnr);
                    EXPECT_FALSE(h.hasClock);
                    EXPECT_EQ(h.calls, 0u);
                }
            }
        }
    }
}

TEST(HealthState, CountsCorrectedAndRejectedCodewords) {
    // Errors put into the air bits: two in one codeword (corrected), five in another
    // (rejected), at the classic decoder.
    Listener run(0);
    std::vector<uint8_t> bits = CallBits({1200, 1234567, 3, 2, "Counted words"});
    const size_t preamble = static_cast<size_t>(PreambleBits(1200, 20));
    // Skips the preamble and the 32 sync bits, then three codewords, landing on the fourth
    // codeword of the first batch.
    const size_t word = preamble + 32 + 32 * 3;  // fourth codeword of the first batch
    // Two flipped bits in one codeword, expected to come out as one corrected codeword.
    bits[word + 3] ^= 1;
    bits[word + 9] ^= 1;
    // Five flips at offsets 2, 7, 12, 17 and 22 of the codeword four places later, the eighth of
    // the batch, expected to come out rejected.
    for (int k = 0; k < 5; ++k)
        bits[word + 32 * 4 + 2 + 5 * k] ^= 1;
    std::vector<float> audio;
    BasebandOptions o;
    o.bitRate = 1200;
    o.level = kLevel;
    RenderBaseband(bits, o, audio);
    run.Feed(ToPcm16(audio));
    EXPECT_EQ(run.Rate(1200).corrected, 1u);
    EXPECT_EQ(run.Rate(1200).rejected, 1u);
    // 320 codewords counted in all: 20 batches of 16.
    EXPECT_EQ(run.Rate(1200).codewords, 20u * 16u);
}

TEST(HealthLevel, MeasuresLevelAndClipping) {
    Listener run(0);
    std::vector<int16_t> pcm(4 * 6000);
    // Repeats 32767, 32767, -16384, -16384: full scale positive and half scale negative.
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(i % 4 < 2 ? 32767 : -16384);
    run.Feed(pcm);
    const LevelHealth& l = run.health.level[0];
    EXPECT_EQ(l.samples, pcm.size());
    // Only the 32767 samples count as clipped; half scale stays under the clip level.
    EXPECT_EQ(l.clipped, pcm.size() / 2);
    EXPECT_NEAR(l.peakDbfs, 0.0, 0.01);
    // Mean square (1 + 1/4) / 2 of full scale.
    EXPECT_NEAR(l.rmsDbfs, 10 * std::log10(0.625), 0.05);
}

// Stereo input, as capture buffers of 16 and 8 bits and as a replay's samples of an odd
// count: each channel's squares and clipped samples exactly, full-scale negative samples
// side by side included (two such squares fill 32 bits).
TEST(HealthLevel, StereoChannelsAreMeasuredApart) {
    // Sample `i` of the interleaved stream: the left channel clipped in bursts, the right a
    // ramp across the range.
    auto sample = [](size_t i) {
        // Left samples at indices divisible by 6, every third left sample, are -32768 and the
        // others 200; the right channel steps from -31200 to 31200 in 5200s as i % 13 runs 0 to
        // 12.
        return static_cast<int16_t>((i & 1) == 0 ? (i % 6 < 2 ? -32768 : 200)
                                                 : static_cast<int32_t>(i % 13) * 5200 - 31200);
    };
    enum Feed { kBuffers16, kBuffers8, kSamples };
    for (const Feed feed : {kBuffers16, kBuffers8, kSamples}) {
        SCOPED_TRACE(feed);
        Collector sink;
        CEngine engine(&sink);
        engine.channels = 1;  // stereo
        engine.eightBitSamples = feed == kBuffers8;
        // 3001 samples leave the left channel one sample more; the buffer feeds use 6144 samples.
        const size_t count = feed == kSamples ? 2 * 1500 + 1 : 3 * 2048;
        double squares[2] = {};
        uint64_t clipped[2] = {};
        std::vector<int16_t> pcm;
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < count; ++i) {
            int16_t v = sample(i);
            // Rounding toward zero to what an 8-bit sample carries makes the expected sums match
            // what the engine sees: 200 becomes 0 and -31200 becomes -30976.
            if (feed == kBuffers8)
                v = static_cast<int16_t>(v / 256 * 256);
            // 8-bit stereo buffers start with the right channel, the others with the left.
            const size_t channel = (i & 1) ^ (feed == kBuffers8 ? 1 : 0);
            squares[channel] += double(v) * v;
            // Clipping in both directions, judged against the meter's own kClipLevel.
            clipped[channel] += v >= HealthMeter::kClipLevel || v <= -HealthMeter::kClipLevel;
            pcm.push_back(v);
            if (feed == kBuffers8) {
                // Unsigned 8-bit with 128 as zero: -32768 becomes 0.
                bytes.push_back(static_cast<uint8_t>(v / 256 + 128));
            } else {
                bytes.push_back(static_cast<uint8_t>(v & 0xFF));
                bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
            }
        }
        if (feed == kSamples) {
            engine.DemodulateSamples(pcm.data(), pcm.size());
        } else {
            for (size_t at = 0; at < bytes.size(); at += 2048)
                engine.DemodulateBuffer(bytes.data() + at);
        }
        HealthSnapshot h;
        engine.TakeHealthSnapshot(h);
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(c);
            // Left gets the extra sample of an odd count: 3001 samples give 1501 and 1500.
            EXPECT_EQ(h.level[c].samples, (count + 1 - c) / 2);
            EXPECT_EQ(h.level[c].clipped, clipped[c]);
            // sumSquares is kept as a fraction of full scale squared, so the raw sum is divided by
            // 32768².
            EXPECT_DOUBLE_EQ(h.level[c].sumSquares, squares[c] / (32768.0 * 32768.0));
        }
    }
}

TEST(HealthLevel, SwitchedOffMeasuresNothing) {
    Listener run(1);
    // Health measurement switched off before any audio; decoding should be unaffected.
    run.engine.healthEnabled = false;
    run.Feed(RenderCallAudio(ThreeCalls(1200), {.level = kLevel}, 3));
    EXPECT_FALSE(run.health.enabled);
    EXPECT_EQ(run.health.level[0].samples, 0u);
    EXPECT_EQ(run.Rate(1200).preambles, 0u);
    EXPECT_EQ(run.sink.records.size(), 3u);  // decoding goes on as before
    EXPECT_EQ(run.Diagnosed().code, DiagnosisCode::kHealthOff);
}

// Feeds the same audio twice and subtracts the first snapshot from the second, so the span covers
// exactly the second feed.
TEST(HealthDeltaTest, SubtractsCountersOfTheEarlierSnapshot) {
    Listener run(1);
    const auto pcm = RenderCallAudio(ThreeCalls(1200), {.level = kLevel, .noise = 0.02}, 4);
    run.Feed(pcm);
    const HealthSnapshot first = run.health;
    run.Feed(pcm);
    const HealthSnapshot span = HealthDelta(run.health, first);
    EXPECT_EQ(span.rate[0][1].calls, 3u);
    // Identical audio, so the second feed's syncs equal the whole first snapshot's.
    EXPECT_EQ(span.rate[0][1].syncs, first.rate[0][1].syncs);
    EXPECT_EQ(span.level[0].samples, pcm.size());
    // The span's RMS is that of the second feed alone, which matches the whole run's within 3 dB.
    EXPECT_NEAR(span.level[0].rmsDbfs, run.health.level[0].rmsDbfs, 3.0);
}

}  // namespace
}  // namespace varlo::test
