// varlo-encode's audio read by an independent decoder, multimon-ng, run as a black box: every
// call comes out exactly, spaces included, in the polarity a discriminator gives for a
// standard transmitter (no invert option), both as rendered directly and through the
// driver's transmit side. Skipped when multimon-ng is not installed.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tool_runner.h"

namespace varlo::test {
namespace {

namespace fs = std::filesystem;

std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir) / name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

// The samples of a 16-bit WAV file as headerless little-endian PCM, which multimon-ng reads
// at 22050 Hz without any converter.
bool WavToRaw(const std::string& wav, const std::string& raw) {
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    if (f == nullptr || info.samplerate != 22050 || info.channels != 1)
        return false;
    std::vector<short> samples(static_cast<size_t>(info.frames));
    const sf_count_t n = sf_readf_short(f, samples.data(), info.frames);
    sf_close(f);
    std::ofstream out(raw, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(n * sizeof(short)));
    return static_cast<bool>(out);
}

// multimon-ng's line for a call, with the padding the air format adds after a text: NUL
// characters after an alpha text (its last codeword is filled with zero bits) and blanks
// after a numeric one.
std::string Trimmed(std::string line) {
    for (;;) {
        if (line.size() >= 5 && line.compare(line.size() - 5, 5, "<NUL>") == 0) {
            line.resize(line.size() - 5);
        } else if (!line.empty() && line.back() == ' ') {
            line.pop_back();
        } else {
            return line;
        }
    }
}

class PeerDecoder : public ToolTest {};

TEST_F(PeerDecoder, ReadsEveryCallExactlyWithoutItsInvertOption) {
    const std::string multimon = FindOnPath("multimon-ng");
    if (multimon.empty())
        GTEST_SKIP() << "multimon-ng is not installed (scripts/setup.sh --tests installs it)";
    const std::string wav = (dir / "calls.wav").string();
    const std::string raw = (dir / "calls.raw").string();
    for (const char* via : {"", "--via-driver"}) {
        for (const char* rate : {"512", "1200", "2400"}) {
            SCOPED_TRACE(std::string(rate) + " " + via);
            const std::string text = std::string("Driver test ") + rate + " [two  spaces]";
            std::vector<std::string> args = {
                "-o",        wav,         "--sample-rate", "22050",      "--rate",
                rate,        "--address", "1234567",       "--function", "3",
                "--alpha",   text,        "--call",        "--rate",     rate,
                "--address", "4711",      "--numeric",     "0815 12-[U]"};
            if (*via)
                args.push_back(via);
            const auto enc = RunTool(VARLO_ENCODE, args);
            ASSERT_EQ(enc.status, 0) << enc.err;
            ASSERT_TRUE(WavToRaw(wav, raw));
            const auto dec =
                RunTool(multimon, {"-q", "-t", "raw", "-a", std::string("POCSAG") + rate, raw});
            ASSERT_EQ(dec.status, 0) << dec.err;
            std::vector<std::string> lines;
            for (const std::string& line : Lines(dec.out))
                lines.push_back(Trimmed(line));
            const std::string tag = std::string("POCSAG") + rate + ": ";
            const std::vector<std::string> expected = {
                tag + "Address: 1234567  Function: 3  Alpha:   " + text,
                tag + "Address:    4711  Function: 0  Numeric: 0815 12-[U]",
            };
            EXPECT_EQ(lines, expected) << dec.out;
        }
    }
}

}  // namespace
}  // namespace varlo::test
