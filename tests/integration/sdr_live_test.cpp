// varlo-decode on a live SDR through the real SoapySDR library, with the test device module
// (driver=varlotest) loaded through SOAPY_SDR_PLUGIN_PATH: enumeration, the settings the
// device gets, calls from two channels, an overflow and a stall survived, an unplug ending
// the run with exit status 3, and devices and settings that cannot be had refused clearly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tool_runner.h"

namespace varlo::test {
namespace {

namespace fs = std::filesystem;

class SdrLive : public ToolTest {
  protected:
    std::vector<std::string> Env() const {
        return {"SOAPY_SDR_PLUGIN_PATH=" + std::string(VARLO_SOAPY_MODULE_DIR), "TZ=UTC",
                "LC_ALL=C"};
    }
    // Two calls on each of two channels, 250 kS/s around 439.99 MHz, tuner 10 ppm off.
    std::string Recording() {
        const std::string path = (dir / "live.cu8").string();
        std::vector<std::string> args = {"--iq",     path,      "--iq-rate", "250k",
                                         "--center", "439.99M", "--freq",    "439.9875M,439.9625M",
                                         "--ppm",    "10",      "--gap",     "0.2"};
        for (int i = 0; i < 4; ++i) {
            if (i)
                args.push_back("--call");
            args.insert(args.end(), {"--rate", "2400", "--address", std::to_string(400000 + i),
                                     "--alpha", "live " + std::to_string(i)});
        }
        const auto r = RunTool(VARLO_ENCODE, args);
        EXPECT_EQ(r.status, 0) << r.err;
        return path;
    }
    ToolResult Decode(const std::string& device, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {
            "--sdr",    device,    "--sdr-rate", "250k",
            "--center", "439.99M", "--freq",     "439.9875M,439.9625M"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(VARLO_DECODE, args, {}, 65536, Env());
    }
};

std::vector<std::string> Addresses(const std::string& out) {
    std::vector<std::string> a;
    for (const std::string& line : Lines(out)) {
        const size_t tab = line.find('\t', line.find('\t', line.find('\t') + 1) + 1);
        if (tab != std::string::npos)
            a.push_back(line.substr(tab + 1, 7));
    }
    std::sort(a.begin(), a.end());
    return a;
}

TEST_F(SdrLive, ListsTheTestDevice) {
    const auto r = RunTool(VARLO_DECODE, {"--list-sdr"}, {}, 65536, Env());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("driver=varlotest"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tVarlo test device"), std::string::npos) << r.out;
}

TEST_F(SdrLive, CallsFromBothChannelsThroughFailuresUntilTheDeviceGoesAway) {
    const std::string file = Recording();
    const struct {
        const char* fail;
        const char* says;
    } cases[] = {
        {"", "went away"},
        {",fail=overflow@300000", "dropped samples"},
        {",fail=timeout@300000", "went away"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fail);
        const std::string log = (dir / "settings.log").string();
        fs::remove(log);
        const auto r = Decode("driver=varlotest,speed=4,file=" + file + ",log=" + log + c.fail,
                              {"--gain", "30", "--bias-tee", "--label", "A,B"});
        // The end of the file is an unplugged device: exit status 3.
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(Addresses(r.out),
                  (std::vector<std::string>{"0400000", "0400001", "0400002", "0400003"}))
            << r.out;
        // The measured tuner error, from "(+10.1 ppm)": the recording's tuner is 10 ppm off.
        const size_t at = r.err.find(" ppm)");
        ASSERT_NE(at, std::string::npos) << r.err;
        const size_t open = r.err.rfind('(', at);
        ASSERT_NE(open, std::string::npos) << r.err;
        EXPECT_NEAR(std::stod(r.err.substr(open + 1, at - open - 1)), 10.0, 1.0) << r.err;
        const std::string applied = ReadFile(log);
        for (const char* line :
             {"rate 250000", "frequency 439990000", "gain mode manual", "gain 30", "biastee true"})
            EXPECT_NE(applied.find(line), std::string::npos) << line << " in " << applied;
    }
}

// --diagnose with a live device: every few seconds a short report per channel, and a full
// one per channel at the end, from that channel's decoders.
TEST_F(SdrLive, DiagnoseReportsEachChannelWhileRunningAndAtTheEnd) {
    const std::string path = (dir / "slow.cu8").string();
    // Two calls 2.5 s apart: the device streams for longer than one report period.
    const auto e = RunTool(VARLO_ENCODE,
                           {"--iq",      path,        "--iq-rate", "250k",    "--center", "439.99M",
                            "--freq",    "439.9875M", "--gap",     "2.5",     "--rate",   "1200",
                            "--address", "400100",    "--alpha",   "first",   "--call",   "--rate",
                            "1200",      "--address", "400101",    "--alpha", "second"});
    ASSERT_EQ(e.status, 0) << e.err;
    const auto r =
        Decode("driver=varlotest,speed=1,file=" + path, {"--diagnose", "--label", "A,B"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(Addresses(r.out), (std::vector<std::string>{"0400100", "0400101"})) << r.out;
    size_t reportsA = 0;
    for (size_t at = r.err.find("Diagnosis A: "); at != std::string::npos;
         at = r.err.find("Diagnosis A: ", at + 1))
        ++reportsA;
    EXPECT_GE(reportsA, 2u) << r.err;  // at least one while running, and the last
    EXPECT_NE(r.err.find("Diagnosis A: Calls decoded at 1200 bit/s"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Diagnosis B: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("No input"), std::string::npos) << r.err;
}

TEST_F(SdrLive, AnUnplugEndsTheRunWithWhatCameBefore) {
    const std::string file = Recording();
    // Unplugged after 4 s: the first call of each channel is in, the second ones (from
    // 5.2 s on) never came; the run ends with 3.
    const auto r = Decode("driver=varlotest,speed=4,file=" + file + ",fail=unplug@1000000");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("went away"), std::string::npos) << r.err;
    EXPECT_EQ(Addresses(r.out), (std::vector<std::string>{"0400000", "0400001"})) << r.out;
}

TEST_F(SdrLive, WhatCannotBeHadIsRefusedClearly) {
    const std::string file = Recording();
    const struct {
        std::string device;
        std::vector<std::string> extra;
        int status;
        const char* says;
    } cases[] = {
        {"driver=nosuchradio", {}, 1, "no SDR device matches 'driver=nosuchradio'"},
        {"driver=varlotest,file=" + file, {"--freq", "441M"}, 2, "outside the tuned band"},
        {"driver=varlotest,file=" + (dir / "gone.cu8").string(), {}, 1, "no SDR device matches"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"--sdr",    c.device,  "--sdr-rate", "250k",
                                         "--center", "439.99M", "--freq",     "439.9875M"};
        for (size_t i = 0; i + 1 < c.extra.size(); i += 2) {
            const auto at = std::find(args.begin(), args.end(), c.extra[i]);
            *(at + 1) = c.extra[i + 1];
        }
        const auto r = RunTool(VARLO_DECODE, args, {}, 65536, Env());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace varlo::test
