// Test rig for the driver logic in-process: a Driver on emulated ports with raw request
// helpers, and a data line made of bits at a given rate for the emulated CTS/DSR input.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "byte_layout.h"
#include "config_manager.h"
#include "emulated_platform.h"
#include "kvx_api.h"
#include "kvx_driver.h"

namespace kvx::test {

// A line level as a function of time, from edges in time order.
class BitLine {
  public:
    // One level change: the time in seconds and the level the line takes from then on.
    struct Edge {
        double time;
        uint8_t level;
    };
    // Appends `bits` starting at `start` seconds, `rate` bit/s; each edge moved by a uniform
    // jitter of up to +-`jitter` bit periods.
    double AddBits(const std::vector<uint8_t>& bits, double start, double rate, double jitter = 0,
                   unsigned seed = 1) {
        // A fixed seed makes the jitter, and so each test run, repeat exactly.
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-jitter, jitter);
        for (size_t i = 0; i < bits.size(); ++i) {
            // Only changes of level become edges. `last_` carries over between calls, so a second
            // AddBits continues the same line.
            if (bits[i] == last_) {
                continue;
            }
            // Edge time is start + (i + jitter) / rate. At 1200 bit/s without jitter, bit 3 starts
            // 2.5 ms after `start`.
            const double t = start + (static_cast<double>(i) + (jitter > 0 ? u(rng) : 0)) / rate;
            edges_.push_back({t, bits[i]});
            last_ = bits[i];
        }
        // Returns the end of the last bit whether or not it made an edge, so calls can be chained.
        return start + static_cast<double>(bits.size()) / rate;
    }
    // Adds an edge only when the level changes; the time must not precede earlier edges.
    void SetLevel(double t, uint8_t level) {
        if (level == last_) {
            return;
        }
        edges_.push_back({t, level});
        last_ = level;
    }
    uint8_t LevelAt(double t) {
        // The cursor only moves forward, so edges must be in time order and queries must come at
        // non-decreasing times.
        while (next_ < edges_.size() && edges_[next_].time <= t) {
            level_ = edges_[next_++].level;
        }
        return level_;
    }
    // The emulator's input function; `mask` picks CTS (0x10) or DSR (0x20).
    uint8_t mask = 0x10;
    static uint8_t Input(void* context, double t) {
        auto* line = static_cast<BitLine*>(context);
        return line->LevelAt(t) ? line->mask : 0;
    }

  private:
    std::vector<Edge> edges_;
    size_t next_ = 0;
    // The line reads low before its first edge.
    uint8_t level_ = 0;
    uint8_t last_ = 0;
};

// Bits are appended most significant first.
inline void AppendWord(std::vector<uint8_t>& bits, uint32_t word) {
    for (int b = 31; b >= 0; --b) {
        bits.push_back((word >> b) & 1u);
    }
}

// Alternating bits starting with 1.
inline std::vector<uint8_t> Preamble(int n) {
    std::vector<uint8_t> bits;
    for (int i = 0; i < n; ++i) {
        bits.push_back(i % 2 == 0 ? 1 : 0);
    }
    return bits;
}

// Wires a driver to an emulated platform and a config manager. It records each write to the modem
// control register with its time, and the time of each interrupt.
struct Rig {
    EmulatedPlatform platform;
    ConfigManager configManager;
    // Declared after `platform` and `configManager`, so both are constructed before the driver
    // that receives them.
    Driver driver{platform, configManager};
    std::vector<std::pair<double, uint8_t>> mcrTrace;
    std::vector<double> interrupts;

    explicit Rig(uint32_t presentMask = 0xF) {
        platform.Reset(presentMask);
        // Writes to the port at 0x3F8 go to RecordMcr with this rig as context.
        platform.SetOutput(0x3F8, &Rig::RecordMcr, this);
        platform.SetInterruptObserver([this](double t) { interrupts.push_back(t); });
    }
    // Index of the first interrupt after `t`.
    size_t FirstInterruptFrom(double t) const {
        size_t i = 0;
        while (i < interrupts.size() && interrupts[i] <= t) {
            ++i;
        }
        return i;
    }
    static void RecordMcr(void* context, double t, uint8_t mcr) {
        static_cast<Rig*>(context)->mcrTrace.push_back({t, mcr});
    }

    uint32_t Request(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
        uint32_t returned = 0;
        // Empty buffers are passed as null with size 0. The driver's status is returned unchanged,
        // and the tests expect 0 on success.
        return driver.DeviceIoControl(
            code, in.empty() ? nullptr : in.data(), static_cast<uint32_t>(in.size()),
            out.empty() ? nullptr : out.data(), static_cast<uint32_t>(out.size()), &returned);
    }
    // A request with a u16 answer; 0xFFFF when it failed.
    uint16_t Ask(uint32_t code, const std::vector<uint8_t>& in = {}) {
        // Pre-filled with 0xFF; a failed request answers 0xFFFF without reading it.
        std::vector<uint8_t> out(2, 0xFF);
        if (Request(code, in, out) != 0) {
            return 0xFFFF;
        }
        return Get16(out.data());
    }
    // Low byte first.
    static std::vector<uint8_t> U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
    // Six bytes: base port, IRQ and error limit, as 16-bit values at offsets 0, 2 and 4.
    static std::vector<uint8_t> PortSetup(uint16_t base, uint16_t irq, uint16_t limit) {
        std::vector<uint8_t> b(6);
        Put16(b.data(), base);
        Put16(b.data() + 2, irq);
        Put16(b.data() + 4, limit);
        return b;
    }
    // Twelve bytes: rate, transmit delay, flags and monitor at 0, 2, 4 and 6, then the 32-bit sync
    // value at 8.
    static std::vector<uint8_t> Config(uint16_t rate, uint16_t txDelay, uint16_t flags,
                                       uint16_t monitor = 0, uint32_t sync = 0) {
        std::vector<uint8_t> b(12);
        Put16(b.data(), rate);
        Put16(b.data() + 2, txDelay);
        Put16(b.data() + 4, flags);
        Put16(b.data() + 6, monitor);
        Put32(b.data() + 8, sync);
        return b;
    }
    void Configure(uint16_t rate, uint16_t txDelay = 20, uint16_t flags = 2, uint16_t monitor = 0,
                   uint32_t sync = 0) {
        std::vector<uint8_t> out;
        ASSERT_EQ(Request(KVX_REQ_CONFIGURE, Config(rate, txDelay, flags, monitor, sync), out), 0u);
    }
    // What the program does: port setup, open, configure, start reception.
    void OpenReceive(uint16_t rate, uint16_t errorLimit = 2, uint16_t flags = 2) {
        // Port setup and open both answer 1 on success.
        ASSERT_EQ(Ask(KVX_REQ_PORT_SETUP, PortSetup(0x3F8, 4, errorLimit)), 1);
        ASSERT_EQ(Ask(KVX_REQ_OPEN_PORT, U16(1)), 1);
        Configure(rate, 20, flags);
        std::vector<uint8_t> out;
        ASSERT_EQ(Request(KVX_REQ_START_RECEIVE, {}, out), 0u);
    }
    struct Block {
        std::vector<uint32_t> codewords;
        uint16_t count = 0;
        uint16_t bitRate = 0;
    };
    Block Fetch() {
        // Pre-filled with 0xEE so unwritten bytes are not mistaken for data. The count sits at
        // offset 65536 and the bit rate at 65538, leaving room for 16384 codewords before them.
        std::vector<uint8_t> out(KVX_CODEWORD_BLOCK_SIZE, 0xEE);
        Block b;
        EXPECT_EQ(Request(KVX_REQ_FETCH_CODEWORDS, {}, out), 0u);
        b.count = Get16(out.data() + 65536);
        b.bitRate = Get16(out.data() + 65538);
        for (uint32_t i = 0; i < b.count; ++i) {
            b.codewords.push_back(Get32(out.data() + 4 * i));
        }
        return b;
    }
    std::vector<uint8_t> Packet(const std::vector<uint32_t>& codewords, uint32_t rate) {
        std::vector<uint8_t> b(KVX_TRANSMIT_PACKET_SIZE);
        // Unused slots of the 320 are filled with a fixed word, and the rate follows the last slot
        // at offset 1280.
        for (size_t i = 0; i < 320; ++i) {
            Put32(b.data() + 4 * i, i < codewords.size() ? codewords[i] : 0x7A89C197u);
        }
        Put32(b.data() + 1280, rate);
        return b;
    }
};

}  // namespace kvx::test
