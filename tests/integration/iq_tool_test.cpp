// IQ recordings as a user makes and decodes them: varlo-encode --iq renders calls on several
// carriers, varlo-decode --iq gives every call with its channel's label in each output
// form, in every file format; bad input is refused with a clear error and loses nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tool_runner.h"

namespace varlo::test {
namespace {

namespace fs = std::filesystem;

// Fixed time zone and C locale, passed to each decoder run, so printed times and numbers come out
// the same on every host.
const std::vector<std::string> kUtcC = {"TZ=UTC", "LC_ALL=C", "LANG=C"};

// Fixture whose Encode writes an IQ recording into the test's directory `dir` with varlo-encode
// and can list the "address text" lines the decoder should later print for it.
class IqTool : public ToolTest {
  protected:
    // Encodes `perChannel` calls on each of `freqs` (call i on channel i % n); address
    // 200000 + i, text "call i".
    std::string Encode(const std::string& name, const std::vector<std::string>& freqs,
                       int perChannel, const std::vector<std::string>& extra,
                       std::vector<std::string>* expected = nullptr) {
        // The recording's file name is passed through as given; the later tests rely on names such
        // as "rec_439.99M_250k.cu8" to carry the centre and sample rate.
        const std::string path = (dir / name).string();
        std::string freqList;
        // Joins the carriers with commas, e.g. {"439.9875M", "439.9625M"} gives
        // "439.9875M,439.9625M".
        for (const std::string& f : freqs)
            freqList += (freqList.empty() ? "" : ",") + f;
        // The fixed 0.3 gap is followed by the caller's extra options, so those can add --center,
        // --iq-rate, --ppm or a format.
        std::vector<std::string> args = {"--iq", path, "--freq", freqList, "--gap", "0.3"};
        args.insert(args.end(), extra.begin(), extra.end());
        const int total = perChannel * static_cast<int>(freqs.size());
        // The bit rate changes once per full round of channels: with 8 carriers, calls 0 to 7 use
        // 1200 and calls 8 to 15 use 2400; with 2 carriers and one call each, both use 1200.
        static const char* kRates[] = {"1200", "2400", "512"};
        for (int i = 0; i < total; ++i) {
            // Every call after the first is opened with --call; the options of the first call need
            // no separator.
            if (i)
                args.push_back("--call");
            args.insert(args.end(),
                        {"--rate", kRates[(i / freqs.size()) % 3], "--address",
                         std::to_string(200000 + i), "--alpha", "call " + std::to_string(i)});
            // Same "address text" form that Calls builds from decoded lines, so the two lists can
            // be compared after sorting.
            if (expected)
                expected->push_back(std::to_string(200000 + i) + " call " + std::to_string(i));
        }
        // A failed encode is only an EXPECT, so the path is still returned and the decode that
        // follows shows the fault too.
        const auto r = RunTool(VARLO_ENCODE, args);
        EXPECT_EQ(r.status, 0) << r.err;
        return path;
    }
};

// "address text" of each decoded line, with the source column, sorted by address.
std::vector<std::string> Calls(const std::string& out, std::vector<std::string>* sources) {
    // Each pair is ("address text", source column); sorting the pairs orders lines by call first.
    std::vector<std::pair<std::string, std::string>> calls;
    for (const std::string& line : Lines(out)) {
        std::vector<std::string> f;
        size_t start = 0;
        while (true) {
            const size_t tab = line.find('\t', start);
            // On the last field `tab` is npos, so substr takes the rest of the line.
            f.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        // Lines with fewer than seven tab-separated fields are not call lines and are skipped.
        if (f.size() < 7)
            continue;
        std::string text = f[6];
        // Trailing blanks and a CR are dropped so the text matches "call i" exactly.
        while (!text.empty() && (text.back() == ' ' || text.back() == '\r'))
            text.pop_back();
        // stoi removes leading zeros, e.g. "0200000" becomes "200000", the form Encode used.
        calls.push_back({std::to_string(std::stoi(f[3])) + " " + text, f[1]});
    }
    // The test addresses all have six digits, so string order equals numeric order.
    std::sort(calls.begin(), calls.end());
    std::vector<std::string> result;
    for (const auto& c : calls) {
        result.push_back(c.first);
        if (sources)
            sources->push_back(c.second);
    }
    return result;
}

TEST_F(IqTool, EightChannelsWithAnUncalibratedTunerEveryCallWithItsLabel) {
    std::vector<std::string> freqs;
    // Eight carriers from 439.8 MHz to 440.15 MHz, 50 kHz apart.
    for (int i = 0; i < 8; ++i)
        freqs.push_back(std::to_string(439800000 + 50000 * i));
    std::vector<std::string> expected;
    // Two calls per channel, rendered with a -24 ppm tuner error that the decoder is not told
    // about.
    const std::string path =
        Encode("eight.cu8", freqs, 2, {"--center", "439.975M", "--iq-rate", "600k", "--ppm", "-24"},
               &expected);
    // Sorted so it lines up with Calls, which sorts by "address text".
    std::sort(expected.begin(), expected.end());
    // The label list is shorter than the frequency list and its second entry is empty, so channels
    // 2 and 4 to 8 fall back to their frequency.
    const auto r = RunTool(VARLO_DECODE,
                           {"--iq", path, "--iq-rate", "600k", "--center", "439.975M", "--freq",
                            "439.8M,439.85M,439.9M,439.95M,440.0M,440.05M,440.1M,440.15M",
                            "--label", "Home,,Club", "--time-base", "1700000000"},
                           {}, 65536, kUtcC);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> sources;
    EXPECT_EQ(Calls(r.out, &sources), expected);
    // Eight channels times two calls.
    ASSERT_EQ(sources.size(), 16u);
    // Call i went out on channel i % 8: labels given, or the frequency in MHz.
    const char* labels[8] = {"Home",  "439.85", "Club",  "439.95",
                             "440.0", "440.05", "440.1", "440.15"};
    // After sorting, entry i is address 200000 + i, so its source is the label of channel i % 8.
    for (size_t i = 0; i < sources.size(); ++i)
        EXPECT_EQ(sources[i], labels[i % 8]) << i;
    EXPECT_NE(r.err.find("-24."), std::string::npos) << r.err;  // the measured error
}

// --diagnose with IQ input: one report per channel from that channel's decoders, with the
// carrier offset the receiver follows; an empty channel is named as such, not as silence.
TEST_F(IqTool, DiagnoseReportsEachChannelWithItsCarrier) {
    // One call on each of two carriers; the decoder below also watches a third, empty carrier.
    const std::string path = Encode("diag.cu8", {"439.9875M", "440.0125M"}, 1,
                                    {"--center", "440M", "--iq-rate", "250k", "--ppm", "12"});
    const auto r = RunTool(VARLO_DECODE,
                           {"--iq", path, "--iq-rate", "250k", "--center", "440M", "--freq",
                            "439.9875M,440.0125M,440.0375M", "--diagnose", "--json"},
                           {}, 65536, kUtcC);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> reports;
    // rfind with position 0 only matches at the start, so this keeps lines beginning with the key.
    for (const std::string& line : Lines(r.err)) {
        if (line.rfind("{\"sdr_channel\":", 0) == 0)
            reports.push_back(line);
    }
    // One report per watched channel, the empty third one included.
    ASSERT_EQ(reports.size(), 3u) << r.err;
    const struct {
        const char* label;
        const char* code;
    } expected[] = {{"439.9875", "calls_decoded"},
                    {"440.0125", "calls_decoded"},
                    {"440.0375", "channel_no_preamble"}};
    // Reports are expected in the order the channels were given with --freq.
    for (size_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(expected[c].label);
        const std::string& json = reports[c];
        EXPECT_NE(json.find("\"sdr_channel\":\"" + std::string(expected[c].label) + "\""),
                  std::string::npos)
            << json;
        EXPECT_NE(json.find("\"code\":\"" + std::string(expected[c].code) + "\""),
                  std::string::npos)
            << json;
        // The tuner is 12 ppm high, so each carrier sits about 12 ppm below its channel.
        const size_t at = json.find("\"carrier_ppm\":");
        ASSERT_NE(at, std::string::npos) << json;
        // 14 is the length of "carrier_ppm": with its quotes and colon; stod reads the number and
        // stops at the next comma.
        EXPECT_NEAR(std::stod(json.substr(at + 14)), -12.0, 1.5) << json;
    }
    // Calls were decoded, so nothing says the input was missing or silent.
    EXPECT_EQ(r.err.find("no_input"), std::string::npos) << r.err;
}

// Cases whose file name holds the centre and rate decode with no extra options; the others pass
// them explicitly, in MHz, kHz or plain Hz.
TEST_F(IqTool, EveryFormatAndWavDecodes) {
    const struct {
        const char* name;
        std::vector<std::string> encode;
        std::vector<std::string> decode;
    } cases[] = {
        {"rec_439.99M_250k.cu8", {}, {}},
        {"rec.cs8", {"--iq-rate", "250k"}, {"--iq-rate", "250k", "--center", "439.99M"}},
        {"rec.cs16",
         {"--iq-rate", "250k"},
         {"--iq-format", "cs16", "--iq-rate", "250000", "--center", "439990000"}},
        {"rec_439.99M_250k.cf32", {}, {}},
        {"SDRSharp_20240101_120000Z_439990000Hz_IQ.wav", {"--iq-rate", "250k"}, {}},
        {"float_439.99M.wav", {"--iq-rate", "250k", "--iq-format", "cf32"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The shared centre and rate come first, and each case's own encode options are appended
        // after them.
        std::vector<std::string> extra = {"--center", "439.99M", "--iq-rate", "250k"};
        extra.insert(extra.end(), c.encode.begin(), c.encode.end());
        std::vector<std::string> expected;
        const std::string path = Encode(c.name, {"439.9875M", "439.9625M"}, 1, extra, &expected);
        // Both carriers are decoded in every format, with only the case's own decode options
        // added.
        std::vector<std::string> args = {"--iq", path, "--freq", "439.9875M,439.9625M"};
        args.insert(args.end(), c.decode.begin(), c.decode.end());
        const auto r = RunTool(VARLO_DECODE, args, {}, 65536, kUtcC);
        ASSERT_EQ(r.status, 0) << r.err;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Calls(r.out, nullptr), expected);
    }
}

TEST_F(IqTool, JsonAndListFileCarryTheSourceAndAListOpenedElsewhereNamesIt) {
    const std::string path = Encode("two_439.99M_250k.cs16", {"439.9875M", "439.9625M"}, 1,
                                    {"--center", "439.99M", "--iq-rate", "250k"});
    // List file written during this decode and read back by a second run.
    const std::string list = (dir / "out.kvx").string();
    const auto r = RunTool(VARLO_DECODE,
                           {"--iq", path, "--freq", "439.9875M,439.9625M", "--label", "A,Pager 2",
                            "--json", "--list", list},
                           {}, 65536, kUtcC);
    ASSERT_EQ(r.status, 0) << r.err;
    // The JSON objects carry the --label values as their source.
    EXPECT_NE(r.out.find("\"source\":\"A\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"source\":\"Pager 2\""), std::string::npos) << r.out;
    // A run that has only the list file and none of the --freq or --label options.
    const auto loaded = RunTool(VARLO_DECODE, {"--load", list}, {}, 65536, kUtcC);
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    std::vector<std::string> sources;
    EXPECT_EQ(Calls(loaded.out, &sources).size(), 2u);
    // Loaded alone, the two channels come back as SDR1 and SDR2, in the order of the carriers,
    // since the calls are sorted by address.
    EXPECT_EQ(sources, (std::vector<std::string>{"SDR1", "SDR2"}));
}

TEST_F(IqTool, BadInputGetsAClearError) {
    const std::string good = Encode("ok_439.99M_250k.cu8", {"439.9875M"}, 1,
                                    {"--center", "439.99M", "--iq-rate", "250k"});
    // The same file cut inside a sample, after its call.
    const std::string cut = (dir / "cut_439.99M_250k.cu8").string();
    {
        // The cut copy is one byte short, so its last cu8 sample loses its second byte.
        const std::string bytes = ReadFile(good);
        std::ofstream(cut, std::ios::binary).write(bytes.data(), bytes.size() - 1);
    }
    // Each case gives the exit status, a text the error must contain, and how many call lines
    // stdout may hold; the usage cases expect 2, the file and option mismatch cases 1.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
        size_t calls;
    } cases[] = {
        {{"--iq", good, "--freq", "441M"}, 2, "outside the tuned band", 0},
        {{"--iq", good, "--freq", "439.9875M", "--iq-rate", "2.4M"},
         1,
         "--iq-rate 2.4 MHz does not match the file name's 250 kHz",
         0},
        {{"--iq", good, "--freq", "439.9875M", "--center", "433.92M"},
         1,
         "does not match the file name's 439.99 MHz",
         0},
        {{"--iq", good, "--freq", "439.9875M", "--iq-format", "cs16"}, 1, "--iq-format cs16", 0},
        {{"--iq", good, "--freq", "439.9875M", "--iq-format", "u8"},
         2,
         "cu8, cs8, cs16 or cf32",
         0},
        {{"--iq", good}, 2, "--freq F[,F...] is needed", 0},
        {{"--iq", good, "--freq", "439.9875X"}, 2, "not a frequency", 0},
        {{"--iq", good, "--freq", "439.9875M", "--label", "a\tb"}, 2, "is not a label", 0},
        {{"--iq", (dir / "missing.cu8").string(), "--freq", "439.9875M", "--iq-rate", "250k",
          "--center", "439.99M"},
         1,
         "cannot open",
         0},
        {{"--iq", cut, "--freq", "439.9875M"}, 1, "truncated", 1},
    };
    // Traced by the expected message, so a failing case is named in the report.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const auto r = RunTool(VARLO_DECODE, c.args, {}, 65536, kUtcC);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Only the truncated file prints anything: its call comes before the cut.
        EXPECT_EQ(Lines(r.out).size(), c.calls) << r.out;
    }
}

}  // namespace
}  // namespace varlo::test
