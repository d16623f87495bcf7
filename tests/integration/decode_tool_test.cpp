// varlo-decode as a user runs it: the bundled sample against its expected output, real
// recordings, input formats, pipes read in any chunk size, and bad input.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>

#include "collector.h"
#include "tool_runner.h"

namespace varlo::test {
namespace {

namespace fs = std::filesystem;

// Environment for runs whose output is compared byte for byte: UTC, so times do not depend on the
// host's zone, and the C locale for the time format and the messages.
const std::vector<std::string> kUtcC = {"TZ=UTC", "LC_ALL=C"};

// Fixture on ToolTest, whose `dir` holds the generated recordings; adds helpers that synthesise
// calls and write them as audio files through libsndfile.
class DecodeTool : public ToolTest {
  protected:
    // Writes float samples (interleaved) in the given libsndfile format.
    std::string WriteAudio(const std::string& name, const std::vector<float>& samples, int rate,
                           int channels, int format) {
        const std::string path = (dir / name).string();
        // Zero-initialised; for writing, libsndfile needs only the rate, channel count and format
        // set here.
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        // EXPECT rather than ASSERT because the helper returns a value; on failure the path is
        // still returned, so the caller's run fails on the missing file, and sf_strerror(nullptr)
        // gives the reason the open failed.
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        if (!f)
            return path;
        // With clipping on, floats outside -1..1 are limited to full scale when converted to
        // integer formats instead of wrapping, which matters for the noisy and DC-shifted
        // recordings.
        sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        // libsndfile counts frames, so the sample count is divided by the channel count; 2000
        // interleaved stereo samples make 1000 frames.
        sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
        sf_close(f);
        return path;
    }

    // Synthesises a recording of the calls: a quarter second of silence, then each call rendered
    // at half of full scale and followed by another quarter second, so at 11025 Hz every gap is
    // 2756 samples.
    std::vector<float> Calls(const std::vector<Call>& calls, int rate, double noise = 0) {
        std::vector<float> audio(rate / 4, 0.0f);
        for (const Call& c : calls) {
            BasebandOptions o;
            o.sampleRate = rate;
            o.bitRate = c.bitRate;
            o.level = 0.5;
            RenderBaseband(CallBits(c), o, audio);
            audio.insert(audio.end(), rate / 4, 0.0f);
        }
        // Fixed seed, so the noise and with it the decoded output are the same on every run.
        std::mt19937 rng(11);
        std::normal_distribution<float> g(0.0f, static_cast<float>(noise));
        // Noise is only added when a positive level is asked for.
        if (noise > 0) {
            for (float& s : audio)
                s += g(rng);
        }
        return audio;
    }
};

// One call at each of the three bit rates. The first field is the bit rate, the second the address
// and the third the function, as the expected lines below show: 4711 with function 3 prints as
// "0004711 ... 3 (Alpha)".
const std::vector<Call> kThree = {
    {512, 1234567, 0, 1, "0815"}, {1200, 4711, 3, 2, "Test message"}, {2400, 42, 1, 0, ""}};

// Every option the parser accepts is in --help (the parser's own source is the list, so a
// new option cannot be left out unnoticed).
TEST_F(DecodeTool, HelpNamesEveryOptionTheParserAccepts) {
    std::ifstream source(fs::path(VARLO_SOURCE_DIR) / "tools/decode_options.cpp");
    ASSERT_TRUE(source.good());
    const std::string text((std::istreambuf_iterator<char>(source)),
                           std::istreambuf_iterator<char>());
    // Collects each option the parser compares as `arg == "--name"`; an option handled in any
    // other way is not found by this pattern.
    const std::regex accepted(R"re(arg == "(--[a-z0-9-]+)")re");
    std::set<std::string> options;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), accepted);
         it != std::sregex_iterator(); ++it)
        options.insert((*it)[1]);
    // Guards against the pattern matching nothing after a change in the source's style, which
    // would let the loop below pass without checking anything.
    ASSERT_GE(options.size(), 30u);
    // The MQTT options must be among the parsed ones, so their absence from the source fails here
    // by name.
    for (const char* mqtt :
         {"--mqtt", "--mqtt-password-file", "--mqtt-ca", "--mqtt-cert", "--mqtt-key", "--station"})
        EXPECT_EQ(options.count(mqtt), 1u) << mqtt;
    const ToolResult help = RunTool(VARLO_DECODE, {"--help"});
    ASSERT_EQ(help.status, 0);
    for (const std::string& option : options) {
        // The option must stand as a whole word, so "--mqtt" is not satisfied by "--mqtt-ca"
        // alone; options hold only letters, digits and hyphens, so they go into the pattern
        // unescaped.
        const std::regex word("(^|[^A-Za-z0-9-])" + option + "([^A-Za-z0-9-]|$)");
        EXPECT_TRUE(std::regex_search(help.out, word)) << option << " is not in --help";
    }
}

TEST_F(DecodeTool, BundledSampleGivesItsExpectedOutput) {
    const fs::path samples = VARLO_SAMPLES_DIR;
    // A fixed time base and kUtcC make the output reproducible, so it is compared with the stored
    // file as a whole, and stderr must stay empty.
    const auto r =
        RunTool(VARLO_DECODE, {"--time-base", "1700000000", (samples / "calls.wav").string()}, {},
                65536, kUtcC);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, ReadFile(samples / "calls.expected.txt"));
}

// Times are written as the program writes them: the system locale's short date and its time
// with seconds (not the C library's two-digit year).
TEST_F(DecodeTool, TimesFollowTheLocaleAsTheProgramsDo) {
    const fs::path samples = VARLO_SAMPLES_DIR;
    // 1700000000 seconds is 22:13:20 UTC on 14 November 2023; each expected prefix is the first
    // line's time field up to its tab.
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "14.11.23 22:13:43\t"},
        {"en_US.UTF-8", "11/14/23 10:13:43 PM\t"},
        {"C", "14 Nov 2023 22:13:43\t"},
    };
    for (const auto& [locale, first] : cases) {
        SCOPED_TRACE(locale);
        // Only LC_ALL changes between runs; TZ stays UTC, so just the format differs.
        const auto r =
            RunTool(VARLO_DECODE, {"--time-base", "1700000000", (samples / "calls.wav").string()},
                    {}, 65536, {"TZ=UTC", std::string("LC_ALL=") + locale});
        ASSERT_EQ(r.status, 0) << r.err;
        // rfind at position 0 checks that the output starts with the expected prefix.
        EXPECT_EQ(r.out.rfind(first, 0), 0u) << r.out.substr(0, 80);
    }
}

TEST_F(DecodeTool, BundledSampleDecodesAlikeWithEveryDemodulator) {
    const fs::path samples = VARLO_SAMPLES_DIR;
    const std::string expected = ReadFile(samples / "calls.expected.txt");
    // Every demodulator and option combination must produce exactly the stored output of the
    // default run.
    for (const std::vector<std::string>& opts :
         {std::vector<std::string>{"--demod", "classic", "--no-fir"},
          {"--demod", "classic", "--errcor"},
          {"--demod", "enhanced"},
          {"--demod", "enhanced", "--errcor"}}) {
        auto args = opts;
        args.insert(args.end(), {"--time-base", "1700000000", (samples / "calls.wav").string()});
        const auto r = RunTool(VARLO_DECODE, args, {}, 65536, kUtcC);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected) << opts[1];
    }
}

// One expected call of a real recording: the options placed before the file, and the address,
// function column and text its single line must contain.
struct RealCase {
    const char* file;
    std::vector<std::string> options;
    std::string address;
    std::string function;
    std::string text;
};

TEST_F(DecodeTool, RealRecordings) {
    const fs::path real = VARLO_REAL_DIR;
    // The recordings live outside the source tree; without them the test is skipped rather than
    // failed.
    if (!fs::exists(real / "pocsag_512.flac")) {
        GTEST_SKIP() << "real recordings not found in " << real;
    }
    // The 1200 and 2400 bit/s recordings carry this same text.
    const std::string timeText = "+++TIME=0008300324+++TIME=0008300324";
    const RealCase cases[] = {
        {"pocsag_512.flac", {}, "0273040", "3 (Alpha)", "512 B SIDE ZZZZZZ"},
        {"pocsag_1200.flac", {}, "0273040", "3 (Alpha)", timeText},
        {"pocsag_2400.flac", {}, "1022869", "1 (Alpha)", timeText},
        // The classic demodulator.
        {"pocsag_512.flac", {"--demod", "classic"}, "0273040", "3 (Alpha)", "512 B SIDE ZZZZZZ"},
        {"pocsag_1200.flac", {"--demod", "classic", "--errcor"}, "0273040", "3 (Alpha)", timeText},
        {"pocsag_1200.flac", {"--demod", "classic", "--fir"}, "0273040", "3 (Alpha)", timeText},
        {"pocsag_2400.flac", {"--demod", "classic"}, "1022869", "1 (Alpha)", timeText},
        // The same recordings through a data slicer and the serial driver.
        {"pocsag_512.flac", {"--via-serial"}, "0273040", "3 (Alpha)", "512 B SIDE ZZZZZZ"},
        {"pocsag_1200.flac", {"--via-serial", "--errcor"}, "0273040", "3 (Alpha)", timeText},
        {"pocsag_2400.flac", {"--via-serial"}, "1022869", "1 (Alpha)", timeText},
        // The enhanced demodulator with correction.
        {"pocsag_512.flac",
         {"--demod", "enhanced", "--errcor"},
         "0273040",
         "3 (Alpha)",
         "512 B SIDE ZZZZZZ"},
        {"pocsag_1200.flac", {"--demod", "enhanced", "--errcor"}, "0273040", "3 (Alpha)", timeText},
        {"pocsag_2400.flac", {"--demod", "enhanced", "--errcor"}, "1022869", "1 (Alpha)", timeText},
        // The classic demodulator's bare slicer.
        {"pocsag_512.flac",
         {"--demod", "classic", "--no-fir"},
         "0273040",
         "3 (Alpha)",
         "512 B SIDE ZZZZZZ"},
        {"pocsag_2400.flac", {"--demod", "classic", "--no-fir"}, "1022869", "1 (Alpha)", timeText},
    };
    for (const RealCase& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = c.options;
        args.push_back((real / c.file).string());
        const auto r = RunTool(VARLO_DECODE, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto lines = Lines(r.out);
        // Each recording holds one call, so exactly one output line is expected.
        ASSERT_EQ(lines.size(), 1u) << r.out;
        // Address, an empty column, the function with its type, and the text follow each other,
        // tab separated.
        EXPECT_NE(lines[0].find("\t" + c.address + "\t\t" + c.function + "\t" + c.text),
                  std::string::npos)
            << lines[0];
    }
}

TEST_F(DecodeTool, AnyFormatRateAndChannelCount) {
    struct Format {
        const char* name;
        int rate;
        int channels;
        int format;
    };
    // Float, unsigned 8-bit, 24-bit, FLAC and stereo 16-bit input, each at a different sample
    // rate, must all decode the same three calls.
    const Format formats[] = {
        {"f32.wav", 48000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"u8.wav", 22050, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
        {"s24.wav", 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"s16.flac", 11025, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"stereo.wav", 8000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        std::vector<float> mono = Calls(kThree, f.rate);
        std::vector<float> samples;
        if (f.channels == 2) {
            // The right channel carries the calls, the left channel silence.
            for (float s : mono) {
                samples.push_back(0.0f);
                samples.push_back(s);
            }
        } else {
            samples = mono;
        }
        const auto path = WriteAudio(f.name, samples, f.rate, f.channels, f.format);
        const auto r = RunTool(VARLO_DECODE, {path});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto lines = Lines(r.out);
        ASSERT_EQ(lines.size(), 3u) << r.out;
        // The source column names the channel the calls were found on, padded with a space before
        // its tab.
        const std::string source = f.channels == 2 ? "CH2" : "CH1";
        for (const auto& line : lines)
            EXPECT_NE(line.find("\t" + source + " \t"), std::string::npos);
        // lines[1] is the second call of kThree, with its address zero padded to seven digits.
        EXPECT_NE(lines[1].find("0004711\t\t3 (Alpha)\tTest message"), std::string::npos);
    }
}

TEST_F(DecodeTool, StdinGivesTheSameCallsWhateverTheReadSize) {
    // Light noise (0.05) keeps the recording from being ideal; the run from the file is the
    // reference for every pipe run.
    const auto path = WriteAudio("in.wav", Calls(kThree, 22050, 0.05), 22050, 1,
                                 SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string wav = ReadFile(path);
    const auto fromFile = RunTool(VARLO_DECODE, {"--time-base", "1000", path}, {}, 65536, kUtcC);
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    ASSERT_EQ(Lines(fromFile.out).size(), 3u);
    // Chunks of 1 and 7 bytes split the header and the samples at many different places; 4096 is
    // an ordinary block size.
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}}) {
        SCOPED_TRACE(chunk);
        const auto r = RunTool(VARLO_DECODE, {"--time-base", "1000", "-"}, wav, chunk, kUtcC);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, fromFile.out);
    }
    // The same samples without a header, as rtl_fm writes them. A raw pipe has no end of its
    // own: its closing is reported as the input going away (status 3), after every call.
    const std::string raw = wav.substr(44);
    // A chunk of 3 bytes splits 16-bit samples between reads.
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{65536}}) {
        SCOPED_TRACE(chunk);
        const auto r =
            RunTool(VARLO_DECODE, {"--time-base", "1000", "--raw", "-"}, raw, chunk, kUtcC);
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_EQ(r.out, fromFile.out);
    }
}

TEST_F(DecodeTool, JsonAndStats) {
    // The text holds the Windows-1252 bytes for u-umlaut and sharp s plus double quotes, to check
    // the conversion to UTF-8 and JSON escaping; 2097151 is the largest 21-bit address.
    const auto path = WriteAudio("in.wav",
                                 Calls({{1200, 2097151, 3, 2,
                                         "Gr\xFC\xDF"
                                         "e \"q\""}},
                                       11025),
                                 11025, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const auto r = RunTool(VARLO_DECODE, {"--json", "--stats", "--time-base", "1700000000", path});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("{\"time\":\"2023-11-14T22:13:", 0), 0u) << lines[0];
    // The same letters must arrive as UTF-8 bytes with the quotes backslash-escaped; mode "?" and
    // an empty alias are what this run without mode or alias options records.
    EXPECT_NE(lines[0].find("\",\"source\":\"CH1\",\"rate\":1200,\"address\":2097151,"
                            "\"function\":3,\"type\":\"Alpha\",\"mode\":\"?\",\"alias\":\"\","
                            "\"text\":\"Gr\xC3\xBC\xC3\x9F"
                            "e \\\"q\\\""),
              std::string::npos)
        << lines[0];
    // --stats writes its counts to stderr, leaving stdout to the JSON lines.
    EXPECT_EQ(r.err, "received 1 incorrect 0\n");
}

TEST_F(DecodeTool, CrlfKeepsTheRecordLineEnd) {
    const auto path = WriteAudio("in.wav", Calls({{2400, 42, 1, 0, ""}}, 11025), 11025, 1,
                                 SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const auto r = RunTool(VARLO_DECODE, {"--crlf", path});
    ASSERT_EQ(r.status, 0);
    ASSERT_GE(r.out.size(), 2u);
    // A call without text ends with the tab before its empty text field, then the CRLF line end.
    EXPECT_EQ(r.out.substr(r.out.size() - 3), "\t\r\n");
}

TEST_F(DecodeTool, OptionsReachTheDecoder) {
    const auto path =
        WriteAudio("in.wav", Calls(kThree, 11025), 11025, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Only the 1200 bit/s call at a fixed rate.
    auto r = RunTool(VARLO_DECODE, {"--rate", "1200", path});
    ASSERT_EQ(Lines(r.out).size(), 1u);
    // Function 0 ignored, function 3 forced to numeric.
    r = RunTool(VARLO_DECODE, {"--fct0", "ignore", "--fct3=num", path});
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    // The numeric type shows as "Num" padded to the width of "Alpha".
    EXPECT_NE(lines[0].find("3 (Num  )"), std::string::npos);
    // TMOBIL maps function 1 to Beep and records mode 1.
    r = RunTool(VARLO_DECODE, {"--mode", "tmobil", "--json", path});
    // The JSON record names the chosen mode.
    EXPECT_NE(r.out.find("\"mode\":\"TMOBIL\""), std::string::npos);
    // A character table that shows "e" as "3".
    const std::string table = (dir / "t.tbl").string();
    // One table row: the byte 0x65, a tab, and the text shown in its place.
    std::ofstream(table) << "0x65\t3\n";
    r = RunTool(VARLO_DECODE, {"--table", table, path});
    // Every "e" of "Test message" is replaced.
    EXPECT_NE(r.out.find("T3st m3ssag3"), std::string::npos) << r.out;
}

TEST_F(DecodeTool, DcOffsetIsRemovedAsByASoundCardInput) {
    std::vector<float> audio = Calls(kThree, 11025);
    for (float& s : audio)
        s = 0.6f * s + 0.4f;  // never crosses zero
    // With the calls at level 0.5 the samples stay between about 0.1 and 0.7, so a zero-crossing
    // slicer sees bits only once the offset is removed.
    const auto path = WriteAudio("dc.wav", audio, 11025, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // By default the classic demodulator removes the DC offset and decodes all three calls; with
    // --dc-coupled it keeps the offset and decodes nothing.
    auto r = RunTool(VARLO_DECODE, {"--demod", "classic", path});
    EXPECT_EQ(Lines(r.out).size(), 3u) << r.out;
    r = RunTool(VARLO_DECODE, {"--demod", "classic", "--dc-coupled", path});
    EXPECT_EQ(r.out, "");
    // The enhanced demodulator tracks the DC level itself.
    r = RunTool(VARLO_DECODE, {"--dc-coupled", path});
    EXPECT_EQ(Lines(r.out).size(), 3u) << r.out;
}

TEST_F(DecodeTool, AQuietRecordingGetsAHintAndTheFilterDecodesIt) {
    std::vector<float> audio = Calls({{1200, 4711, 3, 2, "Quiet"}}, 11025);
    for (float& s : audio)
        s *= 0.04f;  // peaks at 2 % of full scale
    const auto path = WriteAudio("quiet.wav", audio, 11025, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // The classic demodulator without its filter decodes nothing but names the dead band on
    // stderr, and the status stays 0.
    auto r = RunTool(VARLO_DECODE, {"--demod", "classic", "--no-fir", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("dead band"), std::string::npos) << r.err;
    // The enhanced demodulator (the default) and the classic one's filter (on by default)
    // decode it without a hint.
    for (const std::vector<std::string>& opts :
         {std::vector<std::string>{}, {"--demod", "classic"}, {"--demod", "classic", "--fir"}}) {
        auto args = opts;
        args.push_back(path);
        r = RunTool(VARLO_DECODE, args);
        EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;
        // No hint is printed when the call decodes.
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(DecodeTool, NoSignalDecodesNothing) {
    std::mt19937 rng(5);
    std::normal_distribution<float> g(0.0f, 0.3f);
    // 30 s of Gaussian noise with a standard deviation of 0.3 at 11025 Hz, and 10 s of silence;
    // neither may yield a call with any demodulator, with or without error correction.
    std::vector<float> noise(11025 * 30);
    for (float& s : noise)
        s = g(rng);
    const std::vector<float> silence(11025 * 10, 0.0f);
    for (const auto& [name, samples] : {std::pair{"silence.wav", silence}, {"noise.wav", noise}}) {
        const auto path = WriteAudio(name, samples, 11025, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        for (const std::vector<std::string>& opts :
             {std::vector<std::string>{"--demod", "classic", "--errcor"},
              {"--demod", "classic", "--no-fir", "--errcor"},
              {"--errcor"},
              {}}) {
            auto args = opts;
            args.push_back(path);
            const auto r = RunTool(VARLO_DECODE, args);
            EXPECT_EQ(r.status, 0);
            // The argument count tells which of the four option sets failed.
            EXPECT_EQ(r.out, "") << name << " " << args.size();
        }
    }
}

// One invalid invocation: its arguments, the exit status, and a phrase its single stderr line must
// contain.
struct BadInput {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* mentions;
};

TEST_F(DecodeTool, BadInputIsReportedInOneLine) {
    const auto good =
        WriteAudio("good.wav", Calls(kThree, 11025), 11025, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string wav = ReadFile(good);
    const std::string truncated = (dir / "truncated.wav").string();
    // Half the bytes of a good WAV, so the header announces more data than is present.
    std::ofstream(truncated, std::ios::binary) << wav.substr(0, wav.size() / 2);
    const std::string text = (dir / "text.wav").string();
    std::ofstream(text) << "this is not audio\n";
    const std::string odd = (dir / "odd.raw").string();
    // Five bytes, an odd count, which is not a whole number of the 16-bit samples the raw runs
    // read.
    std::ofstream(odd, std::ios::binary) << "12345";
    const std::string empty = (dir / "empty.wav").string();
    std::ofstream(empty).close();
    const std::string headerOnly =
        WriteAudio("header.wav", {}, 11025, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Status 1 is for input that cannot be read, status 2 for wrong use of the options.
    const BadInput cases[] = {
        {"missing", {(dir / "nope.wav").string()}, 1, "No such file"},
        {"text", {text}, 1, "not a readable audio file"},
        {"empty", {empty}, 1, "empty"},
        {"header only", {headerOnly}, 1, "empty"},
        {"truncated", {truncated}, 1, "truncated"},
        {"raw odd bytes", {"--raw", odd}, 1, "truncated"},
        {"unknown option", {"--frobnicate", good}, 2, "unknown option '--frobnicate'"},
        {"no input", {}, 2, "no input"},
        {"bad rate", {"--rate", "9600", good}, 2, "--rate"},
        {"bad channels", {"--channels", "3", good}, 2, "--channels"},
        {"bad fct", {"--fct2", "morse", good}, 2, "--fct2"},
        {"bad syncword", {"--syncword", "0x7CD215D9", good}, 2, "--syncword"},
        {"bad demod", {"--demod", "soft", good}, 2, "--demod"},
        {"missing value", {good, "--raw-rate"}, 2, "needs a value"},
        {"flag with value", {"--fir=1", good}, 2, "takes no value"},
        {"missing table", {"--table", (dir / "no.tbl").string(), good}, 1, "character table"},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = RunTool(VARLO_DECODE, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        const auto lines = Lines(r.err);
        // Each error is reported on exactly one stderr line.
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find(c.mentions), std::string::npos) << lines[0];
    }
}

TEST_F(DecodeTool, AFormatThatNeedsToSeekIsRefusedFromAPipe) {
    const auto flac =
        WriteAudio("calls.flac", Calls(kThree, 11025), 11025, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    // The FLAC bytes go through stdin and are refused; the same file given by path decodes all
    // three calls.
    const auto r = RunTool(VARLO_DECODE, {"-"}, ReadFile(flac));
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("from a pipe only WAV and --raw input"), std::string::npos) << r.err;
    EXPECT_EQ(Lines(RunTool(VARLO_DECODE, {flac}).out).size(), 3u);
}

TEST_F(DecodeTool, TruncatedFileStillPrintsTheCallsBeforeTheCut) {
    const auto good =
        WriteAudio("good.wav", Calls(kThree, 11025), 11025, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string wav = ReadFile(good);
    const std::string truncated = (dir / "truncated.wav").string();
    // Cut at 90 % of the bytes, after at least two of the three calls.
    std::ofstream(truncated, std::ios::binary) << wav.substr(0, wav.size() * 9 / 10);
    const auto r = RunTool(VARLO_DECODE, {truncated});
    // The cut is still an error, status 1, but the calls decoded before it are printed.
    EXPECT_EQ(r.status, 1);
    EXPECT_GE(Lines(r.out).size(), 2u);
}

}  // namespace
}  // namespace varlo::test
