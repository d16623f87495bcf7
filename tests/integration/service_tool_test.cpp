// varlo-decode as a service manager runs it: a stop by SIGTERM is a clean end (status 0, the
// list saved), and a live input that goes away (the raw pipe closes, the capture device is
// unplugged) ends the run with status 3 after every call it delivered, so that a restart
// policy applies. Real processes, real pipes, real ALSA devices of the test's own.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "tool_runner.h"

namespace varlo::test {
namespace {

namespace fs = std::filesystem;

// Ends a run that does not end by itself, so that a fault fails the test instead of hanging.
const std::vector<std::string> kWatchdog = {"--preserve-status", "-s", "KILL", "60"};

class ServiceTool : public ToolTest {
  protected:
    const std::vector<std::string> env = {"TZ=UTC", "LC_ALL=C"};

    // The bundled sample as headerless 16-bit mono at 11025 Hz.
    std::string RawSample() {
        const std::string sample = (fs::path(VARLO_SAMPLES_DIR) / "calls.wav").string();
        SF_INFO info{};
        SNDFILE* f = sf_open(sample.c_str(), SFM_READ, &info);
        std::vector<int16_t> pcm(static_cast<size_t>(info.frames));
        sf_readf_short(f, pcm.data(), info.frames);
        sf_close(f);
        return std::string(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
    }

    std::string WriteRawSample() {
        const std::string path = (dir / "calls.raw").string();
        std::ofstream(path, std::ios::binary) << RawSample();
        return path;
    }

    // An ALSA configuration with the test's devices: "gone" delivers the sample and is then
    // unplugged; "stays" (file-backed) delivers it and then waits for ever.
    std::vector<std::string> AlsaEnv(const std::string& raw) {
        const std::string conf = (dir / "asound.conf").string();
        std::ofstream(conf) << "</usr/share/alsa/alsa.conf>\n"
                            << "pcm_type.varlo_vanishing { lib \"" << VARLO_VANISHING_PCM
                            << "\" }\n"
                            << "pcm.gone { type varlo_vanishing file \"" << raw << "\" }\n"
                            << "pcm.stays {\n  type file\n  slave.pcm \"null\"\n"
                            << "  file \"/dev/null\"\n  infile \"" << raw
                            << "\"\n  format \"raw\"\n}\n";
        std::vector<std::string> e = env;
        e.push_back("ALSA_CONFIG_PATH=" + conf);
        return e;
    }

    ToolResult Decode(const std::vector<std::string>& args, const std::string& stdinData,
                      const std::vector<std::string>& environment) {
        std::vector<std::string> all = kWatchdog;
        all.push_back(VARLO_DECODE);
        all.insert(all.end(), args.begin(), args.end());
        return RunTool("/usr/bin/timeout", all, stdinData, 65536, environment);
    }
};

TEST_F(ServiceTool, AClosedRawPipeEndsTheRunWithStatus3AfterEveryCall) {
    const std::string raw = RawSample();
    const std::string password = (dir / "password").string();
    std::ofstream(password) << "secret\n";
    const struct {
        const char* name;
        std::vector<std::string> extra;
    } cases[] = {
        {"printing only", {}},
        // A server would otherwise serve on after the end of the input.
        {"serving", {"--serve", "0", "--password-file", password}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string list = (dir / (std::string(c.name) + ".kvx")).string();
        std::vector<std::string> args = {"--raw", "--raw-rate", "11025", "--list", list};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back("-");
        const ToolResult r = Decode(args, raw, env);
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find("the pipe on standard input was closed"), std::string::npos) << r.err;
        EXPECT_EQ(Lines(r.out).size(), 8u) << r.out;
        EXPECT_EQ(Lines(ReadFile(list)).size(), 8u);
    }
}

// The end of a file is the end of a recording, also when it comes through stdin.
TEST_F(ServiceTool, TheEndOfARawFileIsNoFailure) {
    const std::string raw = WriteRawSample();
    const ToolResult direct =
        Decode({"--time-base", "1700000000", "--raw", "--raw-rate", "11025", raw}, {}, env);
    EXPECT_EQ(direct.status, 0) << direct.err;
    EXPECT_EQ(Lines(direct.out).size(), 8u);
    const ToolResult redirected =
        RunTool("/bin/sh",
                {"-c", "exec \"$0\" --time-base 1700000000 --raw --raw-rate 11025 - < \"$1\"",
                 VARLO_DECODE, raw},
                {}, 65536, env);
    EXPECT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_EQ(redirected.out, direct.out);
}

TEST_F(ServiceTool, AnUnpluggedCaptureDeviceEndsTheRunWithStatus3AfterEveryCall) {
    const std::vector<std::string> alsa = AlsaEnv(WriteRawSample());
    const std::string list = (dir / "calls.kvx").string();
    const ToolResult r = Decode({"--alsa", "gone", "--channels", "1", "--list", list}, {}, alsa);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("the capture device 'gone' has stopped delivering"), std::string::npos)
        << r.err;
    EXPECT_EQ(Lines(r.out).size(), 8u) << r.out;
    EXPECT_EQ(Lines(ReadFile(list)).size(), 8u);
}

// SIGTERM, as systemd stops a service, while live capture runs: status 0, nothing lost.
TEST_F(ServiceTool, SigtermDuringLiveCaptureIsACleanStop) {
    std::vector<std::string> alsa = AlsaEnv(WriteRawSample());
    const std::string list = (dir / "calls.kvx").string();
    const std::string out = (dir / "out.txt").string();
    // Waits (generously) for the eight calls, then stops the monitor and prints its status.
    // The output file exists before the wait looks at it: a signal during start-up ends the
    // monitor as the default action would, so the wait must not end early.
    const std::string script =
        ": > \"$2\"\n"
        "\"$0\" --alsa stays --channels 1 --list \"$1\" > \"$2\" 2>&1 & pid=$!\n"
        "i=0; while [ \"$(wc -l < \"$2\")\" -lt 8 ] && [ $i -lt 2400 ]; do\n"
        "  sleep 0.05; i=$((i + 1)); done\n"
        "kill -TERM $pid; wait $pid; echo \"status $?\"\n";
    const ToolResult r =
        RunTool("/bin/sh", {"-c", script, VARLO_DECODE, list, out}, {}, 65536, alsa);
    EXPECT_EQ(r.out, "status 0\n") << ReadFile(out);
    EXPECT_EQ(Lines(ReadFile(out)).size(), 8u) << ReadFile(out);
    EXPECT_EQ(Lines(ReadFile(list)).size(), 8u);
}

}  // namespace
}  // namespace varlo::test
