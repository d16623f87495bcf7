// The sensitivity ladder of the SDR front end: for each bit rate and Eb/N0 (signal energy per
// bit over the noise density, the same for any sample rate), how many of a set of calls
// arrive whole through
//   - the IQ path (channel filter, non-coherent soft demodulation, frequency correction on),
//   - an FM discriminator chain as rtl_fm builds it feeding multimon-ng,
//   - the same discriminator audio into the audio decoder (enhanced demodulator),
// and the knee of each: the lowest Eb/N0 at which every call (at least 95 %) arrives. With
// --ppm P the tuner is P ppm off (the IQ path finds it; the discriminator chain is told).
// Beside the IQ path's count stands the Eb/N0 its health meter read over the calls it
// decoded (mean of each call's figure), so the knee can be given in the meter's terms.
// Run build/bench/sdr/iq_knee [--calls N] [--ppm P] [--rate R] [--from DB] [--step DB]
// [--iq-only 1] (the IQ path alone, a fraction of the time); several minutes of CPU.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "call_match.h"
#include "collector.h"
#include "fm_chain.h"
#include "iq_scene.h"
#include "sdr_decoders.h"

namespace varlo::bench {
namespace {

constexpr double kIqRate = 240e3;
constexpr double kCenter = 440.0e6;
constexpr double kChannel = 440.05e6;

struct Counts {
    int iq = 0;
    double meterDb = NAN;  // mean of the health meter's Eb/N0 per call on the IQ path
    int multimon = 0;
    int audio = 0;
};

std::vector<test::Call> MakeCalls(uint32_t rate, int n) {
    std::vector<test::Call> calls;
    for (int i = 0; i < n; ++i)
        calls.push_back(
            {rate, static_cast<uint32_t>(300000 + 17 * i), 3, 2, "knee test " + std::to_string(i)});
    return calls;
}

int MultimonMatched(const std::vector<int16_t>& audio, const std::vector<test::Call>& sent) {
    char path[] = "/tmp/iq_knee_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return -1;
    const auto bytes = static_cast<ssize_t>(audio.size() * 2);
    const bool written = write(fd, audio.data(), static_cast<size_t>(bytes)) == bytes;
    close(fd);
    int n = -1;
    if (written) {
        const std::string command = std::string(
                                        "multimon-ng -q -t raw -a POCSAG512 -a POCSAG1200 "
                                        "-a POCSAG2400 -f alpha ") +
                                    path + " 2>/dev/null";
        if (FILE* p = popen(command.c_str(), "r")) {
            std::set<uint32_t> seen;
            char line[1024];
            while (std::fgets(line, sizeof line, p)) {
                const char* a = std::strstr(line, "Address:");
                if (a == nullptr)
                    continue;
                const auto address = static_cast<uint32_t>(std::strtoul(a + 8, nullptr, 10));
                for (const test::Call& c : sent) {
                    if (c.address == address && std::strstr(line, c.text.c_str()) != nullptr)
                        seen.insert(address);
                }
            }
            n = pclose(p) == 0 ? static_cast<int>(seen.size()) : -1;
        }
    }
    unlink(path);
    return n;
}

Counts RunPoint(uint32_t rate, double ebn0, int calls, double ppm, unsigned seed, bool iqOnly) {
    const std::vector<test::Call> sent = MakeCalls(rate, calls);
    IqSceneOptions scene;
    scene.sampleRate = kIqRate;
    scene.center = kCenter;
    scene.amplitude = 0.3f;
    scene.tunerPpm = ppm;
    scene.gapSeconds = 0.3;
    scene.seed = seed;
    scene.noise = IqScene::NoiseForEbN0(ebn0, rate, scene.amplitude, kIqRate);
    std::vector<IqSceneCall> air;
    for (const test::Call& c : sent)
        air.push_back({test::CallBits(c), static_cast<double>(c.bitRate)});
    IqScene render(scene, {kChannel}, {air});
    std::vector<std::complex<float>> iq(render.Length());
    render.Render(iq.data(), iq.size());

    Counts counts;
    {
        test::Collector sink;
        CEngine settings;
        SdrReceiverConfig config;
        config.sampleRate = kIqRate;
        config.center = kCenter;
        config.frequencies = {kChannel};
        SdrDecoders decoders(config, settings, &sink);
        // In pieces, so each call's Eb/N0 is read soon after it was assembled.
        const int slot = HealthMeter::SlotOfRate(rate);
        constexpr size_t kPiece = 24000;
        uint64_t seen = 0;
        double sum = 0;
        int n = 0;
        HealthSnapshot health;
        for (size_t at = 0; at <= iq.size(); at += kPiece) {
            if (at < iq.size())
                decoders.Process(iq.data() + at, std::min(kPiece, iq.size() - at));
            else
                decoders.Flush();
            decoders.Engine(0).TakeHealthSnapshot(health);
            const RateHealth& h = health.rate[0][slot];
            if (h.calls > seen && h.hasCallSnr) {
                sum += h.callSnrDb;
                ++n;
            }
            seen = h.calls;
        }
        counts.iq = Matched(sink.records, sent);
        if (n > 0)
            counts.meterDb = sum / n;
    }
    if (iqOnly)
        return counts;
    // The discriminator chain is tuned where the carrier really is.
    const double offset = kChannel - kCenter - kChannel * ppm * 1e-6;
    const std::vector<int16_t> audio = FmDiscriminate(iq, kIqRate, offset, scene.deviation);
    counts.multimon = MultimonMatched(audio, sent);
    {
        test::Collector sink;
        CEngine engine(&sink);
        engine.demod = 1;
        std::vector<int16_t> half(audio.size() / 2);
        for (size_t i = 0; i < half.size(); ++i)
            half[i] = static_cast<int16_t>((audio[2 * i] + audio[2 * i + 1]) / 2);
        engine.DemodulateSamples(half.data(), half.size());
        engine.Flush();
        counts.audio = Matched(sink.records, sent);
    }
    return counts;
}

}  // namespace
}  // namespace varlo::bench

int main(int argc, char** argv) {
    int calls = 10;
    double ppm = 0;
    double from = 24;
    double step = 1;
    bool iqOnly = false;
    std::vector<uint32_t> rates = {512, 1200, 2400};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--calls") == 0)
            calls = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--ppm") == 0)
            ppm = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--from") == 0)
            from = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--step") == 0)
            step = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--iq-only") == 0)
            iqOnly = std::atoi(argv[i + 1]) != 0;
        else if (std::strcmp(argv[i], "--rate") == 0)
            rates = {static_cast<uint32_t>(std::atoi(argv[i + 1]))};
    }
    const int needed = (calls * 95 + 99) / 100;
    std::printf("calls per point %d, tuner error %+.1f ppm; knee = lowest Eb/N0 with >= %d\n",
                calls, ppm, needed);
    for (uint32_t rate : rates) {
        std::printf("\n%u bit/s\n Eb/N0   IQ path   (meter)  FM+multimon-ng   FM+audio decoder\n",
                    rate);
        double knee[3] = {NAN, NAN, NAN};
        double kneeMeter = NAN;
        bool done[3] = {false, false, iqOnly};
        if (iqOnly)
            done[1] = true;
        for (double ebn0 = from; ebn0 >= 2; ebn0 -= step) {
            const auto c = varlo::bench::RunPoint(rate, ebn0, calls, ppm,
                                                  static_cast<unsigned>(ebn0 * 10 + rate), iqOnly);
            std::printf(" %5.2f   %3d/%-3d   %5.2f", ebn0, c.iq, calls, c.meterDb);
            if (iqOnly)
                std::printf("\n");
            else
                std::printf("    %3d/%-3d          %3d/%-3d\n", c.multimon, calls, c.audio, calls);
            std::fflush(stdout);
            const int got[3] = {c.iq, c.multimon, c.audio};
            for (int k = 0; k < 3; ++k) {
                if (!done[k] && got[k] >= needed) {
                    knee[k] = ebn0;
                    if (k == 0)
                        kneeMeter = c.meterDb;
                } else {
                    done[k] = true;
                }
            }
            if (done[0] && done[1] && done[2])
                break;
        }
        std::printf(
            " knee: IQ %.2f dB (meter read %.2f dB), FM+multimon-ng %.2f dB, FM+audio decoder "
            "%.2f dB\n",
            knee[0], kneeMeter, knee[1], knee[2]);
    }
    return 0;
}
