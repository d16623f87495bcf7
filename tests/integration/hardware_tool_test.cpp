// The tools on the hardware paths: live capture through a real ALSA device definition (a
// file-backed PCM of the test's own), the serial path on an emulated port under the real
// driver library, and a serial device that cannot be opened.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "tool_runner.h"

namespace varlo::test {
namespace {

namespace fs = std::filesystem;

// Fixture for the hardware-path tests; it adds the bundled recording and a way to turn it into raw
// samples inside the test folder `dir`.
class HardwareTool : public ToolTest {
  protected:
    std::string sample = (fs::path(VARLO_SAMPLES_DIR) / "calls.wav").string();

    // The bundled sample as headerless 16-bit mono at 11025 Hz.
    std::string RawSample() {
        SF_INFO info{};
        SNDFILE* f = sf_open(sample.c_str(), SFM_READ, &info);
        // One 16-bit value per frame, which only holds for a mono recording; for example, 11025
        // frames give 22050 bytes in the file.
        std::vector<int16_t> pcm(static_cast<size_t>(info.frames));
        sf_readf_short(f, pcm.data(), info.frames);
        sf_close(f);
        const std::string path = (dir / "calls.raw").string();
        // The file has no header and its samples are in the host's byte order, so the ALSA file
        // plugin below must be told `format "raw"` to read it as-is.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(pcm.data()),
                   static_cast<std::streamsize>(pcm.size() * 2));
        return path;
    }
};

TEST_F(HardwareTool, LiveCaptureThroughAnAlsaDeviceDefinition) {
    const std::string raw = RawSample();
    const std::string conf = (dir / "asound.conf").string();
    // The system alsa.conf is included first so the `null` slave PCM is defined. Capture reads
    // from `infile`, playback goes to /dev/null, and the hint's description is what
    // `--list-devices` prints after a tab.
    std::ofstream(conf) << "</usr/share/alsa/alsa.conf>\n"
                        << "pcm.varlo_test {\n  type file\n  slave.pcm \"null\"\n"
                        << "  file \"/dev/null\"\n  infile \"" << raw << "\"\n  format \"raw\"\n"
                        << "  hint { show on description \"Varlo test input\" }\n}\n";
    // ALSA_CONFIG_PATH makes ALSA read only this file. TZ and LC_ALL fix the time and number
    // formats that the expected lines depend on.
    const std::vector<std::string> env = {"ALSA_CONFIG_PATH=" + conf, "TZ=UTC", "LC_ALL=C"};

    const auto list = RunTool(VARLO_DECODE, {"--list-devices"}, {}, 65536, env);
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("varlo_test\tVarlo test input"), std::string::npos) << list.out;

    // The file-backed device delivers faster than real time; the run ends by SIGTERM.
    const auto r = RunTool(
        "/usr/bin/timeout",
        {"-s", "TERM", "8", VARLO_DECODE, "--alsa", "varlo_test", "--channels", "1", "--stats"}, {},
        65536, env);
    // All eight calls of the recording must arrive before `timeout` stops the run after 8 s. The
    // fourth line is the 1200-baud alpha call to 0004512.
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 8u) << r.out << r.err;
    EXPECT_NE(lines[3].find("\tCH1 \t1200 \t0004512\t\t2 (Alpha)\tGr"), std::string::npos);
    // `--stats` writes its totals to stderr, and they still appear when the run ends by SIGTERM.
    EXPECT_NE(r.err.find("received 8 incorrect 0"), std::string::npos) << r.err;

    // Health reports of a live input: every 5 s, and one for the whole run at the end; each
    // one JSON object on stderr.
    const auto h = RunTool("/usr/bin/timeout",
                           {"-s", "TERM", "8", VARLO_DECODE, "--alsa", "varlo_test", "--channels",
                            "1", "--diagnose", "--json"},
                           {}, 65536, env);
    const auto reports = Lines(h.err);
    ASSERT_EQ(reports.size(), 2u) << h.err;
    for (const auto& report : reports) {
        // `rfind` with position 0 only matches at the start, so this checks that each report
        // begins with a `calls_` diagnosis code.
        EXPECT_EQ(report.rfind("{\"diagnosis\":{\"code\":\"calls_", 0), 0u) << report;
    }

    // The configuration is kept in the environment so that the name is looked up and fails. The
    // program must stop with status 1 and a single line on stderr.
    const auto bad = RunTool(VARLO_DECODE, {"--alsa", "no_such_pcm"}, {}, 65536, env);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(Lines(bad.err).size(), 1u) << bad.err;
    EXPECT_NE(bad.err.find("cannot open the capture device 'no_such_pcm'"), std::string::npos);
}

TEST_F(HardwareTool, SerialPathDecodesTheSampleWithSourceCom) {
    for (const char* rate : {"auto", "1200"}) {
        SCOPED_TRACE(rate);
        const auto r = RunTool(VARLO_DECODE, {"--via-serial", "--rate", rate, sample});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto lines = Lines(r.out);
        // `auto` locks onto every rate in the recording and finds all 8 calls. A fixed rate of
        // 1200 finds only the 3 calls sent at that rate.
        ASSERT_EQ(lines.size(), std::string(rate) == "auto" ? 8u : 3u) << r.out;
        for (const auto& line : lines)
            EXPECT_NE(line.find("\tCOM \t"), std::string::npos);
    }
    // `--rxline dsr` picks a different input line of the emulated port; the same 8 calls must
    // still come through.
    const auto dsr = RunTool(VARLO_DECODE, {"--via-serial", "--rxline", "dsr", sample});
    EXPECT_EQ(Lines(dsr.out).size(), 8u);
}

TEST_F(HardwareTool, DriverTransmissionsDecodeOnBothPaths) {
    // Six runs in all: 3 rates, each plain and inverted. Every run overwrites the same tx.wav.
    for (const char* rate : {"512", "1200", "2400"}) {
        for (bool invert : {false, true}) {
            SCOPED_TRACE(std::string(rate) + (invert ? " inverted" : ""));
            const std::string wav = (dir / "tx.wav").string();
            std::vector<std::string> args = {"-o",
                                             wav,
                                             "--via-driver",
                                             "--rate",
                                             rate,
                                             "--address",
                                             "1234567",
                                             "--function",
                                             "3",
                                             "--alpha",
                                             "Through the driver",
                                             "--call",
                                             "--address",
                                             "4711",
                                             "--numeric",
                                             "0815"};
            if (invert)
                args.push_back("--invert");
            const auto enc = RunTool(VARLO_ENCODE, args);
            ASSERT_EQ(enc.status, 0) << enc.err;
            // Each transmission must decode identically on the direct path and on the serial path.
            // Address 4711 is printed zero-padded to seven digits.
            for (bool viaSerial : {false, true}) {
                std::vector<std::string> dargs = {wav};
                if (viaSerial)
                    dargs.insert(dargs.begin(), "--via-serial");
                const auto dec = RunTool(VARLO_DECODE, dargs);
                const auto lines = Lines(dec.out);
                ASSERT_EQ(lines.size(), 2u) << dec.out << dec.err;
                EXPECT_NE(lines[0].find("1234567\t\t3 (Alpha)\tThrough the driver"),
                          std::string::npos);
                EXPECT_NE(lines[1].find("0004711\t\t0 (Num  )\t0815"), std::string::npos);
            }
        }
    }
}

// Nothing ever creates ttyNone in the test folder, so opening it fails. The program must exit with
// status 1 and one stderr line.
TEST_F(HardwareTool, ASerialDeviceThatCannotBeOpenedIsReported) {
    const auto r = RunTool(VARLO_DECODE, {"--serial-device", (dir / "ttyNone").string()});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("cannot open the serial device"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace varlo::test
