// The noise ladder: for each bit rate, the SNR at which each demodulator still detects 95 %
// of calls (the knee), next to the knee of an ideal hard-decision receiver that corrects two
// bits per codeword; false calls in an hour of white noise and in an hour of noise with
// transmissions; the enhanced knee under clock error, DC offset, low and full levels and
// 8-bit input; and the speed of each demodulator. Run build/bench/engine/noise_ladder (about
// fifteen minutes of CPU; --quick, --ladder-only, --false-only, --at RATE SNR for parts). SNR is
// signal power (a clean NRZ square wave) over noise power, per sample at 11025 Hz over the
// whole band; Eb/N0 = SNR + 10 log10(5512.5 / bit rate). Noise comes from fixed seeds.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "collector.h"

namespace varlo::bench {
namespace {

struct DecoderKind {
    const char* name;
    uint8_t demod;
    uint8_t fir;
    uint8_t correctionLimit;
};
const DecoderKind kDecoders[] = {{"classic", 0, 0, 2},
                                 {"classic+FIR", 0, 1, 2},
                                 {"enhanced", 1, 0, 2},
                                 {"enhanced, correction off", 1, 0, 0}};
constexpr int kDecoderCount = 4;
constexpr int kEnhanced = 2;

struct Condition {
    const char* name = "nominal";
    double clockError = 0;  // relative, +0.01 = 1 % fast
    double dc = 0;          // of full scale
    double level = 0.3;     // peak of the clean signal, of full scale
    bool eightBit = false;
};

struct SentCall {
    uint32_t rate;
    uint32_t address;
    uint32_t function;
    int protectedWords;  // codewords and sync words that must arrive for the call
};

struct Stream {
    std::vector<float> clean;
    std::vector<SentCall> calls;
};

// A mix of tone-only, numeric and alphanumeric calls of up to about 40 codewords.
void RandomCall(std::mt19937& rng, uint32_t rate, test::Call& call) {
    call.bitRate = rate;
    call.address = 16 + rng() % (kMaxAddress - 16);
    call.function = rng() % 4;
    call.type = static_cast<int>(rng() % 3);
    call.text.clear();
    if (call.type == 1) {
        const int n = 1 + static_cast<int>(rng() % kMaxNumericLength);
        for (int i = 0; i < n; ++i)
            call.text += static_cast<char>('0' + rng() % 10);
    } else if (call.type == 2) {
        const int n = 1 + static_cast<int>(rng() % 110);
        for (int i = 0; i < n; ++i)
            call.text += static_cast<char>(' ' + rng() % 95);
    }
}

// Preamble and only the batches that hold the call (and the idle word after it).
std::vector<uint8_t> AirBits(const test::Call& call, int& protectedWords) {
    TransmitPacket packet;
    CharacterTable table;
    BuildPacket(packet, table, call.bitRate, call.address, call.function, call.type, call.text);
    int last = 0;
    int first = -1;
    for (int i = 0; i < TransmitPacket::kCodewords; ++i) {
        if (packet.codewords[i] != kIdleCodeword) {
            last = i;
            if (first < 0)
                first = i;
        }
    }
    const int batches = (last + 2 + 15) / 16;
    protectedWords = (last - first + 1) + batches;
    std::vector<uint8_t> bits;
    for (int i = 0; i < 576; ++i)
        bits.push_back(i % 2 == 0 ? 1 : 0);
    for (int b = 0; b < batches; ++b) {
        for (int k = 31; k >= 0; --k)
            bits.push_back((kDefaultSyncWord >> k) & 1u);
        for (int w = 0; w < 16; ++w) {
            for (int k = 31; k >= 0; --k)
                bits.push_back((packet.codewords[16 * b + w] >> k) & 1u);
        }
    }
    return bits;
}

void AppendSilence(std::vector<float>& audio, double seconds) {
    audio.insert(audio.end(), static_cast<size_t>(seconds * CEngine::kSampleRate), 0.0f);
}

Stream MakeStream(uint32_t rate, int count, unsigned seed, const Condition& c) {
    Stream s;
    std::mt19937 rng(seed);
    for (int i = 0; i < count; ++i) {
        test::Call call;
        RandomCall(rng, rate, call);
        int words = 0;
        const auto bits = AirBits(call, words);
        AppendSilence(s.clean, 0.25);
        BasebandOptions o;
        o.bitRate = rate * (1.0 + c.clockError);
        o.level = c.level;
        RenderBaseband(bits, o, s.clean);
        s.calls.push_back({rate, call.address, call.function, words});
    }
    AppendSilence(s.clean, 0.5);
    return s;
}

// Noise, DC and quantisation as a sound card would deliver them.
void ToInput(const float* clean, size_t n, double sigma, const Condition& c, std::mt19937& rng,
             std::vector<int16_t>& pcm) {
    std::normal_distribution<float> gauss(0.0f, static_cast<float>(sigma));
    pcm.resize(n);
    for (size_t i = 0; i < n; ++i) {
        double v = (clean[i] + c.dc + (sigma > 0 ? gauss(rng) : 0.0f)) * 32768.0;
        v = std::fmax(-32768.0, std::fmin(32767.0, std::round(v)));
        int x = static_cast<int>(v);
        if (c.eightBit)
            x = std::max(-32768, std::min(32512, static_cast<int>(std::lround(x / 256.0)) * 256));
        pcm[i] = static_cast<int16_t>(x);
    }
}

std::unique_ptr<CEngine> MakeEngine(const DecoderKind& k, test::Collector& sink) {
    auto engine = std::make_unique<CEngine>(&sink);
    engine->demod = k.demod;
    engine->firEnabled = k.fir;
    engine->correctionLimit = k.correctionLimit;
    engine->rateMask = 7;
    return engine;
}

struct Score {
    int detected = 0;
    int falseCalls = 0;
};

Score Match(const std::vector<SentCall>& calls, const std::vector<CMsg>& records) {
    Score s;
    std::vector<bool> used(calls.size(), false);
    for (const CMsg& m : records) {
        bool matched = false;
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].address == m.address && calls[i].function == m.function &&
                m.rateIndex == RateIndexFromBitRate(calls[i].rate)) {
                if (!used[i])
                    ++s.detected;
                used[i] = true;
                matched = true;
                break;
            }
        }
        if (!matched)
            ++s.falseCalls;
    }
    return s;
}

// CPU time of this thread: the speed is not to depend on what else the machine runs.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double NoiseSigma(double level, double snrDb) {
    return level / std::pow(10.0, snrDb / 20.0);
}

Score Run(const Stream& s, const DecoderKind& k, double snr, const Condition& c, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<int16_t> pcm;
    ToInput(s.clean.data(), s.clean.size(), NoiseSigma(c.level, snr), c, rng, pcm);
    test::Collector sink;
    auto engine = MakeEngine(k, sink);
    engine->DemodulateSamples(pcm.data(), pcm.size());
    engine->Flush();
    return Match(s.calls, sink.records);
}

// Descends from `start` in steps of `step` dB until two points in a row miss 95 %; the knee
// is interpolated between the last point that made it and the first that did not.
double FindKnee(const Stream& s, const DecoderKind& k, const Condition& c, double start,
                double step, double floor, int& falseCalls) {
    const double need = 0.95 * static_cast<double>(s.calls.size());
    double lastPass = NAN;
    double lastPassRate = 0;
    double knee = NAN;
    int misses = 0;
    unsigned seed = 100;
    for (double snr = start; snr >= floor - 1e-9; snr -= step) {
        const Score score = Run(s, k, snr, c, seed++);
        falseCalls += score.falseCalls;
        const double found = score.detected;
        if (found >= need) {
            if (misses == 0) {
                lastPass = snr;
                lastPassRate = found;
            }
        } else {
            if (misses == 0 && !std::isnan(lastPass)) {
                knee = lastPass - step * (lastPassRate - need) / (lastPassRate - found);
            }
            if (++misses == 2)
                break;
        }
    }
    if (std::isnan(lastPass))
        return INFINITY;  // never made it
    return std::isnan(knee) ? -INFINITY : knee;
}

// Ideal receiver with known timing, hard decisions, at most 2 wrong bits in each protected
// word: the SNR at which the mix of calls still arrives 95 % of the time.
double BoundKnee(const std::vector<SentCall>& calls, uint32_t rate) {
    auto detected = [&](double snr) {
        const double ebn0 = std::pow(10.0, (snr + 10 * std::log10(5512.5 / rate)) / 10);
        const double p = 0.5 * std::erfc(std::sqrt(ebn0));
        const double q = 1 - p;
        const double word =
            std::pow(q, 32) + 32 * p * std::pow(q, 31) + 496 * p * p * std::pow(q, 30);
        double sum = 0;
        for (const SentCall& c : calls)
            sum += std::pow(word, c.protectedWords);
        return sum / calls.size();
    };
    double lo = -20;
    double hi = 20;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (detected(mid) >= 0.95 ? hi : lo) = mid;
    }
    return hi;
}

// What the rendered discriminator audio loses against the clean square wave the SNR is
// measured on: its low-pass rounds every transition, so even the best-placed integral over a
// bit holds less of the bit's energy (in dB, positive = loss). ISI comes on top of it.
double ChannelLossDb(uint32_t rate) {
    std::mt19937 rng(5);
    std::vector<uint8_t> bits(4000);
    for (uint8_t& b : bits)
        b = rng() & 1u;
    std::vector<float> audio;
    BasebandOptions o;
    o.bitRate = rate;
    o.level = 1.0;
    RenderBaseband(bits, o, audio);
    std::vector<double> sums(audio.size() + 1, 0.0);
    for (size_t i = 0; i < audio.size(); ++i)
        sums[i + 1] = sums[i] + audio[i];
    auto sumAt = [&](double t) {
        const size_t k = static_cast<size_t>(t);
        return sums[k] + (t - k) * (sums[k + 1] - sums[k]);
    };
    const double period = static_cast<double>(CEngine::kSampleRate) / rate;
    double best = 0;
    for (double delay = 0; delay < 1.0; delay += 0.02) {
        double mean = 0;
        for (size_t k = 1; k + 2 < bits.size(); ++k) {
            const double integral =
                (sumAt((k + 1 + delay) * period) - sumAt((k + delay) * period)) / period;
            mean += bits[k] ? integral : -integral;
        }
        best = std::max(best, mean / static_cast<double>(bits.size() - 3));
    }
    return -20 * std::log10(best);
}

std::string Db(double v) {
    char text[32];
    if (std::isnan(v))
        std::snprintf(text, sizeof text, "-");
    else if (std::isinf(v))
        std::snprintf(text, sizeof text, v > 0 ? "none" : "below range");
    else
        std::snprintf(text, sizeof text, "%+.1f dB", v);
    return text;
}

// One hour (or `seconds`) of white noise, optionally with calls at random rates and SNRs
// spread through it; returns false calls per decoder and the decoders' speed.
void FalseCalls(double seconds, bool withCalls, int calls) {
    const double level = 0.3;
    const double sigma = NoiseSigma(level, 6.0);
    std::mt19937 rng(withCalls ? 77 : 55);
    std::vector<test::Collector> sinks(kDecoderCount);
    std::vector<std::unique_ptr<CEngine>> engines;
    for (int k = 0; k < kDecoderCount; ++k)
        engines.push_back(MakeEngine(kDecoders[k], sinks[k]));
    double busy[kDecoderCount] = {};
    std::vector<SentCall> sent;
    const size_t total = static_cast<size_t>(seconds * CEngine::kSampleRate);
    const size_t spacing = withCalls ? total / static_cast<size_t>(calls) : total;
    std::vector<float> clean;
    std::vector<int16_t> pcm;
    Condition c;
    c.level = level;
    size_t done = 0;
    const uint32_t rates[3] = {512, 1200, 2400};
    while (done < total) {
        clean.assign(std::min(spacing, total - done), 0.0f);
        if (withCalls) {
            test::Call call;
            RandomCall(rng, rates[rng() % 3], call);
            int words = 0;
            const auto bits = AirBits(call, words);
            std::vector<float> audio;
            BasebandOptions o;
            o.bitRate = call.bitRate;
            // Calls from 0 to 12 dB: the noise stays the same, the signal varies.
            o.level = sigma * std::pow(10.0, (rng() % 13) / 20.0);
            RenderBaseband(bits, o, audio);
            const size_t at = clean.size() / 4;
            for (size_t i = 0; i < audio.size() && at + i < clean.size(); ++i)
                clean[at + i] = audio[i];
            sent.push_back({call.bitRate, call.address, call.function, words});
        }
        ToInput(clean.data(), clean.size(), sigma, c, rng, pcm);
        for (int k = 0; k < kDecoderCount; ++k) {
            const double t0 = ThreadSeconds();
            for (size_t i = 0; i < pcm.size(); i += 1024)
                engines[k]->DemodulateSamples(pcm.data() + i,
                                              std::min<size_t>(1024, pcm.size() - i));
            busy[k] += ThreadSeconds() - t0;
        }
        done += clean.size();
    }
    for (int k = 0; k < kDecoderCount; ++k) {
        engines[k]->Flush();
        const Score s = Match(sent, sinks[k].records);
        std::printf("  %-25s false calls %3d", kDecoders[k].name, s.falseCalls);
        if (withCalls)
            std::printf("   calls found %4d of %zu", s.detected, sent.size());
        std::printf("   speed %5.0fx real time (CPU time; one channel, three rates)\n",
                    seconds / busy[k]);
    }
}

}  // namespace
}  // namespace varlo::bench

int main(int argc, char** argv) {
    using namespace varlo;
    using namespace varlo::bench;
    // Calls of each rate: with 80 the knee of one decoder moved by up to 0.3 dB between
    // conditions that should not matter.
    int calls = 240;
    bool quick = false;       // ten minutes of noise instead of hours, no conditions
    int only = -1;            // one decoder of kDecoders
    bool ladderOnly = false;  // the ladder alone
    bool falseOnly = false;   // the hours of noise alone
    Condition base;           // of the ladder itself
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool more = i + 1 < argc;
        if (arg == "--calls" && more) {
            calls = std::max(20, std::atoi(argv[++i]));
        } else if (arg == "--quick") {
            quick = true;
        } else if (arg == "--only" && more) {
            only = std::atoi(argv[++i]);
        } else if (arg == "--clock" && more) {
            base.clockError = std::atof(argv[++i]);
        } else if (arg == "--level" && more) {
            base.level = std::atof(argv[++i]);
        } else if (arg == "--ladder-only") {
            ladderOnly = true;
        } else if (arg == "--false-only") {
            falseOnly = true;
        } else if (arg == "--at" && i + 2 < argc) {
            // One point: calls found at RATE and SNR by each decoder.
            const uint32_t rate = static_cast<uint32_t>(std::atoi(argv[++i]));
            const double snr = std::atof(argv[++i]);
            const Stream s = MakeStream(rate, calls, 1, base);
            for (int k = 0; k < kDecoderCount; ++k) {
                if (only >= 0 && only != k)
                    continue;
                const Score sc = Run(s, kDecoders[k], snr, base, 100);
                std::printf("%s at %u bit/s, %.1f dB: %d of %zu, false %d\n", kDecoders[k].name,
                            rate, snr, sc.detected, s.calls.size(), sc.falseCalls);
            }
            return 0;
        } else {
            std::fprintf(
                stderr,
                "usage: noise_ladder [--calls N] [--quick] [--only DECODER] "
                "[--clock ERROR] [--level LEVEL] [--ladder-only | --false-only] [--at RATE SNR]\n");
            return 2;
        }
    }
    const uint32_t rates[3] = {512, 1200, 2400};
    double knees[kDecoderCount][3];
    if (!falseOnly) {
        std::printf(
            "Noise ladder: knee = SNR at which %d calls of each rate are still 95 %% detected "
            "(all three rates decoding)\n\n",
            calls);
        std::printf("| decoder | knee at 512 | knee at 1200 | knee at 2400 |\n|---|---|---|---|\n");
        int falses[kDecoderCount] = {};
        double bound[3];
        for (int r = 0; r < 3; ++r) {
            const Stream s = MakeStream(rates[r], calls, 1 + r, base);
            bound[r] = BoundKnee(s.calls, rates[r]);
            for (int k = 0; k < kDecoderCount; ++k) {
                knees[k][r] = NAN;
                if (only < 0 || only == k)
                    knees[k][r] = FindKnee(s, kDecoders[k], base, kDecoders[k].demod ? 6.0 : 14.0,
                                           0.5, -12.0, falses[k]);
            }
        }
        for (int k = 0; k < kDecoderCount; ++k) {
            std::printf("| %s | %s | %s | %s |\n", kDecoders[k].name, Db(knees[k][0]).c_str(),
                        Db(knees[k][1]).c_str(), Db(knees[k][2]).c_str());
        }
        std::printf("| hard-decision bound | %s | %s | %s |\n", Db(bound[0]).c_str(),
                    Db(bound[1]).c_str(), Db(bound[2]).c_str());
        double loss[3];
        for (int r = 0; r < 3; ++r)
            loss[r] = ChannelLossDb(rates[r]);
        std::printf(
            "| the same bound after the audio's low-pass (%.1f, %.1f, %.1f dB) | %s | %s | "
            "%s |\n\n",
            loss[0], loss[1], loss[2], Db(bound[0] + loss[0]).c_str(),
            Db(bound[1] + loss[1]).c_str(), Db(bound[2] + loss[2]).c_str());
        std::printf("Calls made up during the ladder:");
        for (int k = 0; k < kDecoderCount; ++k)
            std::printf(" %s %d%s", kDecoders[k].name, falses[k], k + 1 < kDecoderCount ? "," : "");
        std::printf("\n\n");
        std::fflush(stdout);
    }
    if (!falseOnly && !ladderOnly && !quick && (only < 0 || only == kEnhanced)) {
        std::printf("Enhanced knee under adverse conditions (change from nominal):\n\n");
        std::printf("| condition | 512 | 1200 | 2400 |\n|---|---|---|---|\n");
        Condition conditions[6];
        conditions[0].name = "clock +1 %";
        conditions[0].clockError = 0.01;
        conditions[1].name = "clock -1 %";
        conditions[1].clockError = -0.01;
        conditions[2].name = "DC +1/4 FS";
        conditions[2].dc = 0.25;
        conditions[3].name = "level 1 %";
        conditions[3].level = 0.01;
        conditions[4].name = "level 100 %";
        conditions[4].level = 1.0;
        conditions[5].name = "8-bit input";
        conditions[5].eightBit = true;
        for (const Condition& c : conditions) {
            std::printf("| %s |", c.name);
            for (int r = 0; r < 3; ++r) {
                const Stream s = MakeStream(rates[r], calls, 1 + r, c);
                int f = 0;
                const double knee =
                    FindKnee(s, kDecoders[kEnhanced], c, knees[kEnhanced][r] + 4, 0.5, -12.0, f);
                // Made-up calls count here too: the descent goes below the knee.
                std::printf(" %s (%+.1f)%s |", Db(knee).c_str(), knee - knees[kEnhanced][r],
                            f != 0 ? (", " + std::to_string(f) + " made up").c_str() : "");
            }
            std::printf("\n");
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    if (!ladderOnly) {
        const double seconds = quick ? 600 : 3600;
        const char* span = quick ? "Ten minutes" : "One hour";
        std::printf("%s of white noise:\n", span);
        FalseCalls(seconds, false, 0);
        const int sent = quick ? 60 : 360;
        std::printf("\n%s of the same noise with %d calls in it (0..12 dB, random rates):\n", span,
                    sent);
        FalseCalls(seconds, true, sent);
    }
    return 0;
}
