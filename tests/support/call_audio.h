// Test helper: discriminator audio of calls through the real encoder and framing, one after
// another with silence around them, with noise, offset and 8-bit steps over the whole; and
// air bits that hold no call. Used by the engine's round-trip tests of both demodulators.
#pragma once

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "collector.h"

namespace varlo::test {

struct CallAudio {
    double level = 0.4;
    double noise = 0;       // standard deviation of the Gaussian noise (full scale 1)
    double clockError = 0;  // relative error of every call's bit rate
    double dc = 0;          // offset added to every sample
    bool invert = false;
    bool eightBit = false;  // samples rounded to the steps of 8-bit audio
    size_t leadIn = 2000;   // samples of silence before the first call
    size_t gap = 3000;      // after each call
    size_t tail = 0;        // after the last gap
    int txDelay = 20;       // lengthens each preamble (0: the shortest a transmitter sends)
};

inline std::vector<int16_t> RenderCallAudio(const std::vector<Call>& calls, const CallAudio& a,
                                            unsigned seed) {
    std::vector<float> audio(a.leadIn, 0.0f);
    for (const Call& call : calls) {
        BasebandOptions o;
        o.bitRate = call.bitRate * (1.0 + a.clockError);
        o.invert = a.invert;
        o.level = a.level;
        RenderBaseband(CallBits(call, a.txDelay), o, audio);
        audio.insert(audio.end(), a.gap, 0.0f);
    }
    audio.insert(audio.end(), a.tail, 0.0f);
    std::mt19937 rng(seed);
    std::normal_distribution<float> gauss(0.0f, static_cast<float>(a.noise));
    for (float& s : audio) {
        s += static_cast<float>(a.dc) + gauss(rng);
        if (a.eightBit)
            s = std::round(s * 128) / 128;
    }
    return ToPcm16(audio);
}

// Air bits that hold no call: a preamble alone, and sync words followed by idle codewords
// only (20 batches at each rate). Nothing may be decoded from either.
struct NoCallBits {
    std::vector<uint8_t> preamble;
    std::vector<uint8_t> idleOnly;
};

inline NoCallBits MakeNoCallBits() {
    NoCallBits b;
    for (int i = 0; i < 20000; ++i)
        b.preamble.push_back(static_cast<uint8_t>(i % 2 == 0));
    TransmitPacket idle;
    idle.codewords.fill(kIdleCodeword);
    for (uint32_t rate : {512u, 1200u, 2400u}) {
        idle.bitRate = rate;
        AppendAirBits(idle, kDefaultSyncWord, 20, b.idleOnly);
    }
    return b;
}

}  // namespace varlo::test
