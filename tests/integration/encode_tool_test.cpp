// varlo-encode as a user runs it: its audio decodes back to the same calls with noise added,
// and bad options are refused with a clear error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tool_runner.h"

namespace varlo::test {
namespace {

namespace fs = std::filesystem;

class EncodeTool : public ToolTest {
  protected:
};

struct NoisyCase {
    const char* rate;
    const char* noise;
    std::vector<std::string> options;
    size_t atLeast;      // of 10 calls
    size_t atMost = 10;  // below a demodulator's knee fewer must come through
};

TEST_F(EncodeTool, RoundTripWithNoiseAtEveryRate) {
    const NoisyCase cases[] = {
        {"512", "0.3", {"--demod", "classic", "--fir"}, 9},
        {"1200", "0.2", {"--demod", "classic", "--fir"}, 9},
        {"2400", "0.15", {"--demod", "classic", "--fir"}, 9},
        // rough: some calls lost, none made up
        {"1200", "0.35", {"--demod", "classic", "--fir", "--errcor"}, 7},
        // The enhanced demodulator 1.5 to 2 dB above its knee at each rate (level 0.5) ...
        {"512", "0.63", {"--demod", "enhanced", "--errcor"}, 9},
        {"1200", "0.45", {"--demod", "enhanced", "--errcor"}, 9},
        {"2400", "0.32", {"--demod", "enhanced", "--errcor"}, 9},
        // ... and 5 dB below it, where most calls are lost and none made up.
        {"1200", "1.0", {"--demod", "enhanced", "--errcor"}, 0, 5},
    };
    for (const NoisyCase& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + " noise " + c.noise);
        const std::string wav = (dir / "calls.wav").string();
        std::vector<std::string> args = {"-o", wav, "--noise", c.noise, "--gap", "0.3"};
        for (int i = 0; i < 10; ++i) {
            if (i)
                args.push_back("--call");
            args.insert(args.end(), {"--rate", c.rate, "--address", std::to_string(100000 + i * 7),
                                     "--function", std::to_string(i % 4)});
            if (i % 3 == 0) {
                args.insert(args.end(), {"--alpha", "Call number " + std::to_string(i)});
            } else if (i % 3 == 1) {
                args.insert(args.end(), {"--numeric", "0815 " + std::to_string(i)});
            } else {
                args.push_back("--beep");
            }
        }
        const auto enc = RunTool(VARLO_ENCODE, args);
        ASSERT_EQ(enc.status, 0) << enc.err;
        std::vector<std::string> decodeArgs = c.options;
        decodeArgs.push_back(wav);
        const auto dec = RunTool(VARLO_DECODE, decodeArgs);
        ASSERT_EQ(dec.status, 0) << dec.err;
        const auto lines = Lines(dec.out);
        EXPECT_GE(lines.size(), c.atLeast);
        EXPECT_LE(lines.size(), c.atMost);
        for (const auto& line : lines) {
            // Every line found is one of the calls sent, with its own content.
            const auto addr = line.find("\t0100");
            ASSERT_NE(addr, std::string::npos) << line;
            const int i = (std::stoi(line.substr(addr + 1, 7)) - 100000) / 7;
            ASSERT_GE(i, 0);
            ASSERT_LT(i, 10);
            EXPECT_NE(line.find("\t" + std::to_string(i % 4) + " ("), std::string::npos) << line;
            // A weak call's text may end early, at the first word that could not be vouched
            // for; what arrives must be the start of what was sent.
            const std::string type = i % 3 == 0   ? "(Alpha)\t"
                                     : i % 3 == 1 ? "(Num  )\t"
                                                  : "(Beep )\t";
            const std::string text = i % 3 == 0   ? "Call number " + std::to_string(i)
                                     : i % 3 == 1 ? "0815 " + std::to_string(i)
                                                  : std::string();
            const size_t at = line.find(type);
            ASSERT_NE(at, std::string::npos) << line;
            // The last word's unused characters arrive as spaces.
            std::string got = line.substr(at + type.size());
            got.erase(got.find_last_not_of(' ') + 1);
            EXPECT_EQ(text.substr(0, got.size()), got) << line;
            if (c.atMost == 10) {
                EXPECT_EQ(got, text) << line;  // above the knee every text is whole
            }
        }
    }
}

TEST_F(EncodeTool, InvertedAndOtherSampleRates) {
    const std::string wav = (dir / "inv.wav").string();
    const auto enc = RunTool(VARLO_ENCODE, {"-o", wav, "--invert", "--sample-rate", "48000",
                                            "--rate", "2400", "--address", "2097151", "--alpha",
                                            "Inverted", "--txdelay", "0", "--level", "0.2"});
    ASSERT_EQ(enc.status, 0) << enc.err;
    const auto dec = RunTool(VARLO_DECODE, {wav});
    ASSERT_EQ(Lines(dec.out).size(), 1u) << dec.out;
    EXPECT_NE(dec.out.find("2097151\t\t0 (Alpha)\tInverted"), std::string::npos) << dec.out;
}

// The same call after the default transmitter delay.
TEST_F(EncodeTool, InvertedAtAnotherSampleRateAfterTheTransmitterDelay) {
    const std::string wav = (dir / "inv.wav").string();
    const auto enc =
        RunTool(VARLO_ENCODE, {"-o", wav, "--invert", "--sample-rate", "48000", "--rate", "2400",
                               "--address", "2097151", "--alpha", "Inverted", "--level", "0.2"});
    ASSERT_EQ(enc.status, 0) << enc.err;
    const auto dec = RunTool(VARLO_DECODE, {wav});
    ASSERT_EQ(Lines(dec.out).size(), 1u) << dec.out;
    EXPECT_NE(dec.out.find("2097151\t\t0 (Alpha)\tInverted"), std::string::npos) << dec.out;
}

TEST_F(EncodeTool, BadOptionsAreRefused) {
    const std::string wav = (dir / "x.wav").string();
    const std::vector<std::pair<std::vector<std::string>, const char*>> cases = {
        {{"-o", wav, "--address", "2097152", "--beep"}, "--address"},
        // No monitor shows the lowest sixteen addresses.
        {{"-o", wav, "--address", "15", "--beep"}, "--address must be a whole number from 16"},
        {{"-o", wav, "--address", "0", "--beep"}, "--address must be a whole number from 16"},
        {{"-o", wav, "--address", "1234", "--rate", "9600", "--beep"}, "--rate"},
        {{"-o", wav, "--address", "1234", "--numeric", "12A"}, "numeric"},
        {{"-o", wav, "--address", "1234", "--numeric", std::string(21, '1')}, "20 characters"},
        {{"-o", wav, "--address", "1234", "--alpha", std::string(122, 'a')}, "121 characters"},
        {{"-o", wav, "--address", "1234", "--alpha", "caf\xC3\xA9"}, "7-bit"},
        {{"-o", wav, "--address", "1234", "--alpha", "\xE2\x82"}, "cannot be sent"},
        {{"-o", wav, "--address", "1234"}, "--beep"},
        {{"-o", wav, "--beep"}, "--address is missing"},
        {{"--address", "1234", "--beep"}, "-o"},
        {{"-o", wav, "--address", "1234", "--beep", "--alpha", "x"}, "only one"},
        {{"-o", (dir / "no" / "x.wav").string(), "--address", "1234", "--beep"}, "cannot write"},
    };
    for (const auto& [args, mentions] : cases) {
        SCOPED_TRACE(mentions);
        const auto r = RunTool(VARLO_ENCODE, args);
        EXPECT_EQ(r.status, 1);
        const auto lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find(mentions), std::string::npos) << lines[0];
    }
    EXPECT_FALSE(fs::exists(wav));
}

}  // namespace
}  // namespace varlo::test

namespace varlo::test {
namespace {

TEST(EncodeToolCalls, ANextCallKeepsTheBitRate) {
    const std::string wav = (std::filesystem::temp_directory_path() /
                             ("varlo-keep-rate-" + std::to_string(getpid()) + ".wav"))
                                .string();
    std::vector<std::string> args = {"-o", wav, "--rate", "512", "--address", "100", "--beep"};
    for (int i = 0; i < 6; ++i) {
        args.insert(args.end(), {"--call", "--address", std::to_string(20 + i), "--beep"});
    }
    ASSERT_EQ(RunTool(VARLO_ENCODE, args).status, 0);
    const auto dec = RunTool(VARLO_DECODE, {"--rate", "512", wav});
    std::filesystem::remove(wav);
    EXPECT_EQ(Lines(dec.out).size(), 7u) << dec.out;
}

}  // namespace
}  // namespace varlo::test
