// Overdrive of the SDR front end: a strong channel whose carrier is swept from below to far
// beyond full scale, beside a weak channel a few dB above its decoding limit, I and Q clipped
// at full scale as a device's converter does. For each level: the share of input samples the
// receiver counts as clipped (from the health meter, as the diagnosis reads it) and the calls
// that arrive on each channel. Where calls start to be lost sets the clip share the diagnosis
// names. Run build/bench/sdr/iq_clip [--calls N] [--rate R] [--weak DB]; a minute or two.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "call_match.h"
#include "collector.h"
#include "iq_scene.h"
#include "sdr_decoders.h"

namespace varlo::bench {
namespace {

constexpr double kIqRate = 240e3;
constexpr double kCenter = 440.0e6;
constexpr double kStrong = 440.0125e6;
constexpr double kWeak = 440.05e6;
constexpr float kWeakAmplitude = 0.02f;

struct Point {
    double clipShare = 0;  // as the receiver counted it
    int strong = 0;
    int weak = 0;
};

std::vector<test::Call> MakeCalls(uint32_t rate, int n, uint32_t first) {
    std::vector<test::Call> calls;
    for (int i = 0; i < n; ++i) {
        calls.push_back({rate, first + static_cast<uint32_t>(17 * i), 3, 2,
                         "overdrive test " + std::to_string(i)});
    }
    return calls;
}

Point RunPoint(uint32_t rate, float strongAmplitude, double weakEbN0, int calls) {
    const std::vector<test::Call> strong = MakeCalls(rate, calls, 300000);
    const std::vector<test::Call> weak = MakeCalls(rate, calls, 500000);
    IqSceneOptions scene;
    scene.sampleRate = kIqRate;
    scene.center = kCenter;
    scene.amplitude = 1;  // each channel's own level is put in below
    scene.gapSeconds = 0.3;
    scene.noise = IqScene::NoiseForEbN0(weakEbN0, rate, kWeakAmplitude, kIqRate);
    std::vector<std::complex<float>> sum;
    // One scene per channel, so each gets its own amplitude; the noise is added once.
    for (int k = 0; k < 2; ++k) {
        IqSceneOptions one = scene;
        one.amplitude = k == 0 ? strongAmplitude : kWeakAmplitude;
        one.noise = k == 0 ? scene.noise : 0;
        std::vector<IqSceneCall> air;
        for (const test::Call& c : k == 0 ? strong : weak)
            air.push_back({test::CallBits(c), static_cast<double>(c.bitRate)});
        IqScene render(one, {k == 0 ? kStrong : kWeak}, {air});
        if (sum.size() < render.Length())
            sum.resize(render.Length());
        std::vector<std::complex<float>> part(sum.size());
        render.Render(part.data(), part.size());
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] += part[i];
    }
    for (auto& x : sum)
        x = {std::clamp(x.real(), -1.0f, 1.0f), std::clamp(x.imag(), -1.0f, 1.0f)};

    test::Collector sink;
    CEngine settings;
    SdrReceiverConfig config;
    config.sampleRate = kIqRate;
    config.center = kCenter;
    config.frequencies = {kStrong, kWeak};
    SdrDecoders decoders(config, settings, &sink);
    decoders.Process(sum.data(), sum.size());
    decoders.Flush();
    HealthSnapshot health;
    decoders.Engine(0).TakeHealthSnapshot(health);
    Point p;
    if (health.level[0].samples != 0) {
        p.clipShare = static_cast<double>(health.level[0].clipped) /
                      static_cast<double>(health.level[0].samples);
    }
    p.strong = Matched(sink.records, strong);
    p.weak = Matched(sink.records, weak);
    return p;
}

}  // namespace
}  // namespace varlo::bench

int main(int argc, char** argv) {
    int calls = 20;
    uint32_t rate = 1200;
    double weak = 12;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--calls") == 0)
            calls = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rate") == 0)
            rate = static_cast<uint32_t>(std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--weak") == 0)
            weak = std::atof(argv[i + 1]);
    }
    std::printf("%u bit/s, %d calls per channel, weak channel at Eb/N0 %.1f dB\n", rate, calls,
                weak);
    std::printf(" strong carrier   clipped share   strong calls   weak calls\n");
    for (const float a :
         {0.5f, 0.9f, 1.0f, 1.05f, 1.1f, 1.15f, 1.2f, 1.3f, 1.5f, 2.0f, 4.0f, 10.0f}) {
        const auto p = varlo::bench::RunPoint(rate, a, weak, calls);
        std::printf(" %5.2f FS        %9.5f       %3d/%-3d        %3d/%-3d\n", a, p.clipShare,
                    p.strong, calls, p.weak, calls);
        std::fflush(stdout);
    }
    return 0;
}
