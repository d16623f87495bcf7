// Test helpers: a message sink that keeps every record, and rendering of calls to audio
// through the real encoder and framing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "air_frame.h"
#include "baseband_synth.h"
#include "engine.h"
#include "packet_encoder.h"

namespace varlo::test {

struct Collector : MessageSink {
    std::vector<CMsg> records;
    int updates = 0;
    int64_t clock = 1700000000;
    void AddMessage(CMsg& msg) override {
        if (msg.time == 0)
            msg.time = clock;
        records.push_back(msg);
    }
    void UpdateAllViews() override { ++updates; }
};

struct Call {
    uint32_t bitRate;
    uint32_t address;
    uint32_t function;
    int type;  // 0 beep, 1 numeric, 2 alpha
    std::string text;
};

// Bits of one call as the transmitter sends it.
inline std::vector<uint8_t> CallBits(const Call& call, int txDelay = 20,
                                     uint32_t syncword = kDefaultSyncWord) {
    TransmitPacket packet;
    CharacterTable table;
    BuildPacket(packet, table, call.bitRate, call.address, call.function, call.type, call.text);
    std::vector<uint8_t> bits;
    AppendAirBits(packet, syncword, txDelay, bits);
    return bits;
}

inline std::vector<int16_t> ToPcm16(const std::vector<float>& samples) {
    std::vector<int16_t> pcm(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        float v = samples[i] * 32767.0f;
        if (v > 32767.0f)
            v = 32767.0f;
        if (v < -32768.0f)
            v = -32768.0f;
        pcm[i] = static_cast<int16_t>(v);
    }
    return pcm;
}

}  // namespace varlo::test
