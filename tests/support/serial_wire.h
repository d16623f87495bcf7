// Test helper for end-to-end runs of the serial path: a second, independent driver instance
// (a copy of the driver library under another name) and the wire between a transmitting
// driver's modem-control lines and a receiving driver's CTS or DSR input, with clock offset,
// jitter, inversion and slicer noise between calls. Single-threaded, on the test's thread.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "serial_sim.h"

namespace varlo::test {

// A copy of libkvx.so under another name: loaded next to the original it is a second,
// independent driver instance.
inline std::string SecondInstancePath(const std::string& library) {
    namespace fs = std::filesystem;
    static const std::string path = [&library] {
        const fs::path dir = fs::temp_directory_path() / ("varlo-kvx-" + std::to_string(getpid()));
        fs::create_directories(dir);
        const fs::path copy = dir / "libkvx-rx.so";
        fs::copy_file(library, copy, fs::copy_options::overwrite_existing);
        return copy.string();
    }();
    return path;
}

struct Edge {
    double time;
    uint8_t level;
};

struct Wire {
    double clock = 1.0;  // time scale: 1.01 = a transmitter 1 % slow
    double jitter = 0;   // uniform, in bit periods
    bool invert = false;
    std::vector<Edge> edges;
    std::mt19937 rng{5};
    uint8_t level = 0;

    void Set(double t, uint8_t v) {
        if (v == level) {
            return;
        }
        edges.push_back({t, v});
        level = v;
    }
    // Slicer noise: random levels held for random times around the bit period.
    double Noise(double from, double seconds, double bitRate) {
        std::exponential_distribution<double> hold(bitRate / 1.5);
        std::bernoulli_distribution coin(0.5);
        double t = from;
        while (t < from + seconds) {
            Set(t, coin(rng));
            t += hold(rng);
        }
        return from + seconds;
    }
    // The transmitter's data line while PTT is on, from the driver's MCR trace. The first
    // 20 ms after PTT goes on are lost while the transmitter keys up (what the TX delay's
    // longer preamble is for).
    double Transmission(const std::vector<McrChange>& trace, int txinv, int pttinv, double from,
                        double bitRate) {
        std::uniform_real_distribution<double> u(-jitter, jitter);
        const double t0 = trace.front().time;
        double end = from;
        double keyed = -1;
        for (const McrChange& c : trace) {
            const bool ptt = (((c.mcr >> 1) & 1) ^ pttinv) != 0;
            if (!ptt) {
                continue;
            }
            if (keyed < 0) {
                keyed = c.time;
            }
            if (c.time < keyed + 0.02) {
                continue;
            }
            const uint8_t bit = static_cast<uint8_t>((c.mcr & 1) ^ txinv);
            const double t = from + (c.time - t0) * clock + u(rng) / bitRate;
            Set(std::max(t, edges.empty() ? t : edges.back().time), invert ? bit ^ 1 : bit);
            end = from + (c.time - t0) * clock;
        }
        return end;
    }
    size_t next = 0;
    uint8_t current = 0;
    uint8_t mask = 0x10;
    static uint8_t Input(void* context, double t) {
        auto* w = static_cast<Wire*>(context);
        while (w->next < w->edges.size() && w->edges[w->next].time <= t) {
            w->current = w->edges[w->next++].level;
        }
        return w->current ? w->mask : 0;
    }
};

}  // namespace varlo::test
