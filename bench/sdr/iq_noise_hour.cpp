// False calls from IQ noise: an hour (or --seconds S) of complex white noise through the SDR
// receiver with --channels N channels (default 4, 50 kHz apart) at --rate R (default 250 kHz),
// all three bit rates decoding on each, automatic frequency correction on. Noise comes from a
// fixed seed; --sigma sets its standard deviation on I and Q (default 0.05 of full scale).
// Prints the calls decoded (every one is made up) and the CPU time taken.
#include <time.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "collector.h"
#include "sdr_decoders.h"

namespace {

// xoshiro128+ with Box-Muller: fast enough to make an hour of noise in well under a minute.
struct Noise {
    uint32_t s[4] = {0x9E3779B9u, 0x243F6A88u, 0xB7E15162u, 0x12345678u};
    uint32_t Next() {
        const uint32_t result = s[0] + s[3];
        const uint32_t t = s[1] << 9;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = (s[3] << 11) | (s[3] >> 21);
        return result;
    }
    float Uniform() { return (static_cast<float>(Next() >> 8) + 0.5f) * (1.0f / 16777216.0f); }
    std::complex<float> Complex(float sigma) {
        const float r = sigma * std::sqrt(-2.0f * std::log(Uniform()));
        const float phase = 6.2831853f * Uniform();
        return {r * std::cos(phase), r * std::sin(phase)};
    }
};

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 3600;
    double rate = 250e3;
    int channels = 4;
    float sigma = 0.05f;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--seconds") {
            seconds = std::atof(argv[i + 1]);
        } else if (arg == "--rate") {
            rate = std::atof(argv[i + 1]);
        } else if (arg == "--channels") {
            channels = std::atoi(argv[i + 1]);
        } else if (arg == "--sigma") {
            sigma = static_cast<float>(std::atof(argv[i + 1]));
        } else {
            std::fprintf(stderr,
                         "usage: iq_noise_hour [--seconds S] [--rate R] [--channels N] "
                         "[--sigma S]\n");
            return 2;
        }
    }
    varlo::SdrReceiverConfig config;
    config.sampleRate = rate;
    config.center = 440.0e6;
    for (int c = 0; c < channels; ++c)
        config.frequencies.push_back(config.center - 25e3 * (channels - 1) + 50e3 * c);
    const std::string problem = varlo::SdrReceiver::Check(config);
    if (!problem.empty()) {
        std::fprintf(stderr, "iq_noise_hour: %s\n", problem.c_str());
        return 2;
    }
    varlo::test::Collector sink;
    varlo::CEngine settings;
    varlo::SdrDecoders decoders(config, settings, &sink);
    Noise noise;
    std::vector<std::complex<float>> block(65536);
    const auto total = static_cast<uint64_t>(seconds * rate);
    double decoding = 0;
    for (uint64_t done = 0; done < total; done += block.size()) {
        for (auto& v : block)
            v = noise.Complex(sigma);
        const double start = CpuSeconds();
        decoders.Process(block.data(), block.size());
        decoding += CpuSeconds() - start;
    }
    decoders.Flush();
    std::printf(
        "%.0f s of IQ noise at %.0f kHz (sigma %.3f), %d channels, all rates: %zu calls "
        "made up; decoding took %.1f s of CPU (%.0fx real time)\n",
        seconds, rate / 1e3, static_cast<double>(sigma), channels, sink.records.size(), decoding,
        seconds / decoding);
    for (const varlo::CMsg& m : sink.records)
        std::printf("  made up: address %u function %u\n", m.address, m.function);
    return 0;
}
