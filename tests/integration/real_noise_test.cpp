// varlo-decode on the real recordings with white noise added, as a weak station would
// arrive: the call each recording holds still comes out alone at noise levels the decoder
// has always handled, with every seed tried.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "tool_runner.h"

namespace varlo::test {
namespace {

namespace fs = std::filesystem;

struct NoisyCase {
    const char* file;
    const char* address;  // as varlo-decode prints it
    double snrDb;         // recording's power (without its DC) over the added noise's power
};

class RealNoise : public ToolTest {
  protected:
    // The recording with noise added, written as a float WAV at the recording's rate.
    std::string Noisy(const fs::path& source, double snrDb, unsigned seed) {
        SF_INFO info{};
        SNDFILE* in = sf_open(source.c_str(), SFM_READ, &info);
        EXPECT_NE(in, nullptr) << sf_strerror(nullptr);
        std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
        if (in) {
            sf_readf_float(in, samples.data(), info.frames);
            sf_close(in);
        }
        double mean = 0;
        for (float s : samples)
            mean += s;
        mean /= static_cast<double>(samples.size());
        double power = 0;
        for (float s : samples)
            power += (s - mean) * (s - mean);
        power /= static_cast<double>(samples.size());
        // A second of noise after the call, as a receiver keeps delivering it.
        samples.resize(samples.size() + static_cast<size_t>(info.samplerate * info.channels));
        std::mt19937 rng(seed);
        std::normal_distribution<float> gauss(
            0.0f, static_cast<float>(std::sqrt(power / std::pow(10.0, snrDb / 10))));
        for (float& s : samples)
            s += gauss(rng);
        const fs::path path = dir / ("noisy" + std::to_string(seed) + ".wav");
        SF_INFO out{};
        out.samplerate = info.samplerate;
        out.channels = info.channels;
        out.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &out);
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        if (f) {
            sf_writef_float(f, samples.data(),
                            static_cast<sf_count_t>(samples.size()) / info.channels);
            sf_close(f);
        }
        return path.string();
    }
};

TEST_F(RealNoise, EachRecordingsCallComesOutAloneUnderNoise) {
    const fs::path real = VARLO_REAL_DIR;
    if (!fs::exists(real / "pocsag_512.flac")) {
        GTEST_SKIP() << "real recordings not found in " << real;
    }
    const NoisyCase cases[] = {
        {"pocsag_512.flac", "0273040", 6},  {"pocsag_512.flac", "0273040", -6},
        {"pocsag_1200.flac", "0273040", 6}, {"pocsag_1200.flac", "0273040", -2},
        {"pocsag_2400.flac", "1022869", 6}, {"pocsag_2400.flac", "1022869", 3},
    };
    for (const NoisyCase& c : cases) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.snrDb) + " dB, seed " +
                         std::to_string(seed));
            const auto r = RunTool(VARLO_DECODE, {Noisy(real / c.file, c.snrDb, seed)});
            ASSERT_EQ(r.status, 0) << r.err;
            const auto lines = Lines(r.out);
            ASSERT_EQ(lines.size(), 1u) << r.out;
            EXPECT_NE(lines[0].find(std::string("\t") + c.address + "\t"), std::string::npos)
                << lines[0];
        }
    }
}

}  // namespace
}  // namespace varlo::test
