// varlo-decode --diagnose as a user runs it: recordings made by varlo-encode with known
// impairments, and the real recordings, each with the finding it must name.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "codeword.h"
#include "tool_runner.h"

namespace varlo::test {
namespace {

namespace fs = std::filesystem;

// Only the C locale, so findings and messages come in English.
const std::vector<std::string> kC = {"LC_ALL=C"};

// A valid codeword that is not the standard sync word.
std::string OtherSyncWord() {
    // "0x", eight hex digits and the terminator take 11 of the 16 bytes.
    char text[16];
    // Encodes the data 0x12345 as a codeword, so the result is a valid codeword that differs from
    // the standard sync word.
    std::snprintf(text, sizeof text, "0x%08X", EncodeCodeword(0x12345));
    return text;
}

class DiagnoseTool : public ToolTest {
  protected:
    // Three alpha calls at `rate` through varlo-encode with the extra options.
    std::string Encode(const std::string& name, const std::string& rate,
                       const std::vector<std::string>& extra) {
        // After "-o path" the list has two entries, so "--call" goes before every call but the
        // first; the extra options follow all three calls.
        const std::string path = (dir / name).string();
        std::vector<std::string> args = {"-o", path};
        for (const char* address : {"1234567", "4711", "99999"}) {
            if (args.size() > 2)
                args.push_back("--call");
            args.insert(args.end(), {"--rate", rate, "--address", address, "--function", "3",
                                     "--alpha", "Diagnosis test call"});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        const ToolResult r = RunTool(VARLO_ENCODE, args);
        EXPECT_EQ(r.status, 0) << r.err;
        return path;
    }
};

// The value of "key": in a JSON object (the first occurrence), as written.
std::string JsonValue(const std::string& json, const std::string& key) {
    // A missing key gives "(missing)", which no expected value equals, so the check fails and
    // shows the JSON.
    const std::string tag = "\"" + key + "\":";
    const size_t at = json.find(tag);
    if (at == std::string::npos)
        return "(missing)";
    size_t end = at + tag.size();
    // A string value ends at the next quote and is returned without its quotes; any other ends at
    // the first comma, brace or bracket, so `"calls":3,` gives "3".
    if (json[end] == '"') {
        end = json.find('"', end + 1) + 1;
    } else {
        end = json.find_first_of(",}]", end);
    }
    std::string value = json.substr(at + tag.size(), end - at - tag.size());
    if (!value.empty() && value.front() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

TEST_F(DiagnoseTool, NamesEachImpairment) {
    // Each case gives the impairment applied by varlo-encode, the extra decode options, and the
    // code and start of text the health report must name.
    const struct {
        const char* name;
        const char* rate;
        std::vector<std::string> encode;
        std::vector<std::string> decode;
        const char* code;
        const char* text;
    } cases[] = {
        {"clean", "1200", {"--noise", "0.05"}, {}, "calls_decoded", "Calls decoded at 1200 bit/s"},
        {"other_polarity",
         "512",
         {"--invert", "--noise", "0.05"},
         {},
         "calls_inverted",
         "Calls decoded at 512 bit/s in the other polarity"},
        {"clipping",
         "1200",
         {"--level", "1", "--noise", "0.05"},
         {},
         "clipping",
         "Input is clipping: lower the volume"},
        {"wrong_sync",
         "1200",
         {"--syncword", OtherSyncWord()},
         {},
         "preamble_no_sync",
         "Preamble at 1200 bit/s, but no sync word: check the sync word setting"},
        {"rate_off",
         "2400",
         {"--noise", "0.05"},
         {"--rate", "1200"},
         "rate_switched_off",
         "Calls at 2400 bit/s, but the 2400 decoder is switched off"},
        {"weak",
         "1200",
         {"--level", "0.2", "--noise", "0.17"},
         {"--demod", "enhanced"},
         "calls_weak",
         "Weak signal: "},
        {"noise",
         "1200",
         {"--level", "0.001", "--noise", "0.2"},
         {},
         "signal_no_preamble",
         "Signal, but no POCSAG preamble"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Encode(std::string(c.name) + ".wav", c.rate, c.encode);
        std::vector<std::string> args = {"--diagnose", "--json", "--stats"};
        args.insert(args.end(), c.decode.begin(), c.decode.end());
        args.push_back(path);
        const ToolResult r = RunTool(VARLO_DECODE, args, {}, 65536, kC);
        ASSERT_EQ(r.status, 0) << r.err;
        // --stats' line, then the health object.
        const auto lines = Lines(r.err);
        // The --stats counts come first, then the health object as the second stderr line.
        ASSERT_EQ(lines.size(), 2u) << r.err;
        const std::string& json = lines[1];
        EXPECT_EQ(JsonValue(json, "code"), c.code) << json;
        // Only the start of the text is compared, since figures such as the weak signal's follow
        // it.
        EXPECT_EQ(JsonValue(json, "text").rfind(c.text, 0), 0u) << json;
        // With --stats the report must carry the SNR and clock keys.
        EXPECT_NE(json.find("\"snr_call_db\":"), std::string::npos);
        EXPECT_NE(json.find("\"clock_ppm\":"), std::string::npos);
    }
}

TEST_F(DiagnoseTool, TextReportInGerman) {
    const std::string path = Encode("wrong.wav", "1200", {"--syncword", OtherSyncWord()});
    // An empty LC_ALL lets LANG choose German.
    const ToolResult r =
        RunTool(VARLO_DECODE, {"--diagnose", path}, {}, 65536, {"LC_ALL=", "LANG=de_DE.UTF-8"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The report goes to stderr; stdout stays empty because no call is decoded.
    EXPECT_EQ(r.out, "");
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 5u) << r.err;  // diagnosis, channel, three rates
    EXPECT_EQ(lines[0],
              "Diagnose: Präambel mit 1200 Bit/s, aber kein Synchronwort: die Einstellung des "
              "Synchronworts prüfen");
    EXPECT_EQ(lines[1].rfind("Channel 1: level ", 0), 0u) << lines[1];
    // The rate rows follow the channel line, so lines[3] is the 1200 bit/s row: three preambles,
    // one per call, but no transmission because the sync word is never found.
    EXPECT_EQ(lines[3].rfind("  1200 bit/s: searching, preambles 3, transmissions 0, calls 0", 0),
              0u)
        << lines[3];
    // Without --stats no SNR or clock figures.
    EXPECT_EQ(r.err.find("Eb/N0"), std::string::npos);
}

TEST_F(DiagnoseTool, RealRecordingsGiveCallsWithPlausibleFigures) {
    const fs::path real = VARLO_REAL_DIR;
    if (!fs::exists(real))
        GTEST_SKIP() << "no real recordings at " << real;
    const struct {
        const char* file;
        const char* rate;
    } cases[] = {
        {"pocsag_512.flac", "512"}, {"pocsag_1200.flac", "1200"}, {"pocsag_2400.flac", "2400"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        for (const char* demod : {"classic", "enhanced"}) {
            SCOPED_TRACE(demod);
            const ToolResult r = RunTool(
                VARLO_DECODE,
                {"--diagnose", "--json", "--stats", "--demod", demod, (real / c.file).string()}, {},
                65536, kC);
            ASSERT_EQ(r.status, 0) << r.err;
            const auto lines = Lines(r.err);
            ASSERT_EQ(lines.size(), 2u) << r.err;
            const std::string& json = lines[1];
            // These transmissions come in the other polarity; the decoders take either.
            const std::string code = JsonValue(json, "code");
            EXPECT_TRUE(code == "calls_decoded" || code == "calls_inverted") << json;
            EXPECT_EQ(JsonValue(json, "text").rfind(std::string("Calls decoded at ") + c.rate, 0),
                      0u)
                << json;
            // The first "rate" in the JSON is the top-level one, naming the rate the calls came
            // at.
            EXPECT_EQ(JsonValue(json, "rate"), c.rate) << json;
            // The rate's own figures: its object starts at "rate":N,"state".
            const std::string own = json.substr(json.find(std::string("{\"rate\":") + c.rate));
            EXPECT_GE(std::stoi(JsonValue(own, "calls")), 1) << own;
            const std::string snr = JsonValue(own, "snr_call_db");
            // "null" means no figure; a real call must have one within a plausible range of 5 to
            // 40 dB SNR and a clock error under 1000 ppm.
            ASSERT_NE(snr, "null") << own;
            EXPECT_GT(std::stod(snr), 5.0) << own;
            EXPECT_LT(std::stod(snr), 40.0) << own;
            const std::string clock = JsonValue(own, "clock_ppm");
            ASSERT_NE(clock, "null") << own;
            EXPECT_LT(std::abs(std::stod(clock)), 1000.0) << own;
        }
    }
}

// Another rate's decoder reads a real transmission at the wrong rate and may find a sync
// word in it: its row shows no transmission, polarity or codewords.
TEST_F(DiagnoseTool, RealRecordingsShowNoReceptionAtTheOtherRates) {
    const fs::path real = VARLO_REAL_DIR;
    if (!fs::exists(real))
        GTEST_SKIP() << "no real recordings at " << real;
    const struct {
        const char* file;
        const char* rate;
    } cases[] = {
        {"pocsag_512.flac", "512"}, {"pocsag_1200.flac", "1200"}, {"pocsag_2400.flac", "2400"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        for (const char* demod : {"classic", "enhanced"}) {
            SCOPED_TRACE(demod);
            const ToolResult r = RunTool(
                VARLO_DECODE, {"--diagnose", "--json", "--demod", demod, (real / c.file).string()},
                {}, 65536, kC);
            ASSERT_EQ(r.status, 0) << r.err;
            const auto lines = Lines(r.err);
            // Without --stats the health object is the only stderr line.
            ASSERT_EQ(lines.size(), 1u) << r.err;
            const std::string& json = lines[0];
            for (const char* other : {"512", "1200", "2400"}) {
                const std::string at = std::string("{\"rate\":") + other + ",";
                const size_t from = json.find(at);
                ASSERT_NE(from, std::string::npos) << json;
                // The rate's object up to its first closing brace, which takes the object to hold
                // no nested ones.
                const std::string own = json.substr(from, json.find('}', from) - from);
                if (std::string(other) == c.rate) {
                    EXPECT_GE(std::stoi(JsonValue(own, "calls")), 1) << own;
                    continue;
                }
                // Every other rate must show nothing received: no transmission, no polarity, no
                // codewords and none rejected.
                EXPECT_EQ(JsonValue(own, "transmissions"), "0") << own;
                EXPECT_EQ(JsonValue(own, "polarity"), "none") << own;
                EXPECT_EQ(JsonValue(own, "codewords"), "0") << own;
                EXPECT_EQ(JsonValue(own, "rejected"), "0") << own;
            }
        }
    }
}

}  // namespace
}  // namespace varlo::test
