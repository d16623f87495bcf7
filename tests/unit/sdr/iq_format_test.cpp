// IQ formats, frequencies as typed, what file names say, and the IQ file reader's handling
// of contradictions and damaged files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <fstream>

#include "iq_file.h"
#include "iq_name.h"
#include "sdr_units.h"

namespace varlo {
namespace {

// Each format is converted to bytes and back. The tolerance is one quantization step: cu8 spreads
// -1..1 over 0..255, so its step is 1/127.5. cf32 must come back exactly, since EXPECT_NEAR with 0
// demands equality.
TEST(IqFormatTest, EachFormatKeepsSamplesWithinItsStep) {
    const std::complex<float> samples[] = {{0, 0}, {0.5f, -0.5f}, {-1, 1}, {0.99f, -0.01f}};
    const struct {
        IqFormat format;
        float step;
    } cases[] = {{IqFormat::kCu8, 1 / 127.5f},
                 {IqFormat::kCs8, 1 / 128.0f},
                 {IqFormat::kCs16, 1 / 32768.0f},
                 {IqFormat::kCf32, 0}};
    for (const auto& c : cases) {
        // The buffer holds four samples at the format's byte size per complex sample.
        std::vector<uint8_t> bytes(4 * IqSampleBytes(c.format));
        ConvertFloatToIq(c.format, samples, 4, bytes.data());
        std::complex<float> back[4];
        ConvertIqToFloat(c.format, bytes.data(), 4, back);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(back[i].real(), samples[i].real(), c.step) << IqFormatName(c.format);
            EXPECT_NEAR(back[i].imag(), samples[i].imag(), c.step) << IqFormatName(c.format);
        }
    }
}

// cu8 is offset binary: 255 gives (255 - 127.5) / 127.5 = 1 and 0 gives -1. cs16 is little endian:
// bytes 00 40 form 0x4000 = 16384, and 16384 / 32768 = 0.5.
TEST(IqFormatTest, OffsetBinaryAndLittleEndianAsRecordersWriteThem) {
    const uint8_t cu8[] = {255, 0};
    std::complex<float> v;
    ConvertIqToFloat(IqFormat::kCu8, cu8, 1, &v);
    EXPECT_FLOAT_EQ(v.real(), 1.0f);
    EXPECT_FLOAT_EQ(v.imag(), -1.0f);
    const uint8_t cs16[] = {0x00, 0x40, 0x00, 0xC0};  // +16384, -16384
    ConvertIqToFloat(IqFormat::kCs16, cs16, 1, &v);
    EXPECT_FLOAT_EQ(v.real(), 0.5f);
    EXPECT_FLOAT_EQ(v.imag(), -0.5f);
}

// Accepted are plain hertz, a k or M suffix and an optional "Hz". Empty text, letters, trailing
// junk, negative values, zero and "20G" are refused.
TEST(SdrUnitsTest, FrequenciesAsTyped) {
    const struct {
        const char* text;
        bool ok;
        double hz;
    } cases[] = {{"439987500", true, 439987500},
                 {"439.9875M", true, 439987500},
                 {"1.024M", true, 1024000},
                 {"250k", true, 250000},
                 {"439.9875MHz", true, 439987500},
                 {"2400000Hz", true, 2400000},
                 {"", false, 0},
                 {"abc", false, 0},
                 {"12x", false, 0},
                 {"-5M", false, 0},
                 {"0", false, 0},
                 {"20G", false, 0}};
    for (const auto& c : cases) {
        double hz = 0;
        EXPECT_EQ(ParseFrequency(c.text, hz), c.ok) << c.text;
        // The parsed value is checked only on success; the test does not rely on it after a
        // failure.
        if (c.ok) {
            EXPECT_DOUBLE_EQ(hz, c.hz) << c.text;
        }
    }
    std::vector<double> list;
    std::string error;
    EXPECT_TRUE(ParseFrequencyList("439.9875M,439.9625M", list, error));
    EXPECT_THAT(list, ::testing::ElementsAre(439987500, 439962500));
    // An empty item between two commas fails the whole list, and the error quotes the empty item
    // as ''.
    EXPECT_FALSE(ParseFrequencyList("439.9875M,,1", list, error));
    EXPECT_THAT(error, ::testing::HasSubstr("''"));
    EXPECT_EQ(FrequencyLabel(439987500), "439.9875");
    // The label is in MHz without trailing zeros but keeps one decimal, so 145000000 gives
    // "145.0".
    EXPECT_EQ(FrequencyLabel(145000000), "145.0");
}

// Centre, rate and format are optional in the hints; value_or(0) and "" stand for absent.
// "439987kHz" scales to 439987000. The gqrx-style name gives both numbers and "cf32" for its
// "_fc.raw" ending.
TEST(IqNameTest, WhatTheCommonRecordersPutInTheName) {
    const struct {
        const char* name;
        double center;
        double rate;  // 0: not in the name
        const char* format;
    } cases[] = {
        {"SDRSharp_20170122_193812Z_439987500Hz_IQ.wav", 439987500, 0, ""},
        {"HDSDR_20160318_121518Z_439987kHz_RF.wav", 439987000, 0, ""},
        {"baseband_439987500Hz_12-34-56_14-12-2026.wav", 439987500, 0, ""},
        {"/tmp/gqrx_20161220_130537_439987500_2400000_fc.raw", 439987500, 2400000, "cf32"},
        {"g001_433.92M_250k.cu8", 433920000, 250000, "cu8"},
        {"pager_439.9875M_2.4Msps.cs16", 439987500, 2400000, "cs16"},
        {"capture.cs8", 0, 0, "cs8"},
    };
    for (const auto& c : cases) {
        const IqNameHints h = HintsFromFileName(c.name);
        EXPECT_EQ(h.center.value_or(0), c.center) << c.name;
        EXPECT_EQ(h.rate.value_or(0), c.rate) << c.name;
        EXPECT_STREQ(h.format ? IqFormatName(*h.format) : "", c.format) << c.name;
    }
}

class IqFileTest : public ::testing::Test {
  protected:
    // Path only builds the name in the temp directory and records it, so TearDown can remove every
    // file a test wrote.
    std::string Path(const std::string& name) {
        const std::string dir = ::testing::TempDir();
        paths_.push_back(dir + name);
        return paths_.back();
    }
    void TearDown() override {
        for (const std::string& p : paths_)
            std::remove(p.c_str());
    }
    std::vector<std::string> paths_;
};

// The name supplies centre, rate and format, so Open needs no options. The 7 bytes hold one whole
// 4-byte cs16 sample (+0.5, -0.5) and 3 bytes left over. The first Read gives that sample, and the
// next gives 0 and sets an error saying "truncated".
TEST_F(IqFileTest, TruncatedRawFileDeliversItsWholeSamplesThenSaysSo) {
    const std::string path = Path("short_440M_1M.cs16");
    std::ofstream(path, std::ios::binary).write("\x00\x40\x00\xC0\x00\x40\x00", 7);
    IqFileReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open({path, {}, {}, {}}, error)) << error;
    std::complex<float> out[8];
    EXPECT_EQ(reader.Read(out, 8), 1u);
    EXPECT_FLOAT_EQ(out[0].real(), 0.5f);
    EXPECT_EQ(reader.Read(out, 8), 0u);
    EXPECT_THAT(reader.Error(), ::testing::HasSubstr("truncated"));
}

// Option order is path, format, rate, centre. Each option that disagrees with the name is refused
// with a message naming the option. Options equal to the name's values are accepted and used.
TEST_F(IqFileTest, OptionsThatContradictTheNameAreRefused) {
    const std::string path = Path("rec_439.9875M_2.4M.cu8");
    std::ofstream(path, std::ios::binary).write("\x80\x80", 2);
    const struct {
        IqFileOptions options;
        const char* says;
    } cases[] = {
        {{path, {}, 1.024e6, {}}, "--iq-rate 1.024 MHz does not match"},
        {{path, {}, {}, 433.92e6}, "--center 433.92 MHz does not match"},
        {{path, IqFormat::kCs16, {}, {}}, "--iq-format cs16 does not match"},
    };
    for (const auto& c : cases) {
        IqFileReader reader;
        std::string error;
        EXPECT_FALSE(reader.Open(c.options, error));
        EXPECT_THAT(error, ::testing::HasSubstr(c.says));
    }
    IqFileReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open({path, {}, 2.4e6, 439.9875e6}, error)) << error;
    EXPECT_EQ(reader.Info().rate, 2.4e6);
    EXPECT_EQ(reader.Info().center, 439.9875e6);
}

// "noname.bin" gives no hints. Each case leaves out one of format, rate and centre, and the error
// names the missing one.
TEST_F(IqFileTest, WhatIsMissingIsAskedFor) {
    const std::string path = Path("noname.bin");
    std::ofstream(path, std::ios::binary).write("\x80\x80", 2);
    IqFileReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open({path, {}, 1e6, 440e6}, error));
    EXPECT_THAT(error, ::testing::HasSubstr("--iq-format"));
    IqFileReader second;
    EXPECT_FALSE(second.Open({path, IqFormat::kCu8, {}, 440e6}, error));
    EXPECT_THAT(error, ::testing::HasSubstr("--iq-rate"));
    IqFileReader third;
    EXPECT_FALSE(third.Open({path, IqFormat::kCu8, 1e6, {}}, error));
    EXPECT_THAT(error, ::testing::HasSubstr("--center"));
}

// The WAV header gives the rate and, through its 16-bit PCM encoding, the cs16 format. The centre
// comes from the SDR# style name. Each two-channel frame is one I/Q sample, so the four floats
// make two samples.
TEST_F(IqFileTest, TwoChannelWavGivesRateFromHeaderAndCentreFromName) {
    const std::string path = Path("SDRSharp_20240101_120000Z_439987500Hz_IQ.wav");
    SF_INFO info{};
    info.samplerate = 250000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    const float frames[] = {0.25f, -0.25f, 0.5f, -0.5f};
    sf_writef_float(f, frames, 2);
    sf_close(f);
    IqFileReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open({path, {}, {}, {}}, error)) << error;
    EXPECT_EQ(reader.Info().rate, 250000);
    EXPECT_EQ(reader.Info().center, 439987500);
    EXPECT_EQ(reader.Info().format, IqFormat::kCs16);
    std::complex<float> out[4];
    ASSERT_EQ(reader.Read(out, 4), 2u);
    // The second sample (0.5, -0.5) returns within 1e-4, the error allowed by 16-bit storage.
    EXPECT_NEAR(out[1].imag(), -0.5f, 1e-4);
    IqFileReader wrongRate;
    // A rate option that contradicts the header is refused, and the error quotes the file's own
    // rate.
    EXPECT_FALSE(wrongRate.Open({path, {}, 2.4e6, {}}, error));
    EXPECT_THAT(error, ::testing::HasSubstr("does not match the file's 250 kHz"));
}

}  // namespace
}  // namespace varlo
