// The hand-off record from either receive path to the message assembler, and the packet the
// encoder hands to the transmitter. Plain data; the byte layouts double as the driver's.
#pragma once

#include <array>
#include <cstdint>

#include "codeword.h"

namespace varlo {

// Layout (little-endian): 16384 codewords (65536 bytes), u16 count, u16 bitRate.
struct CodewordBlock {
    static constexpr int kCapacity = 16384;
    std::array<Codeword, kCapacity> codewords{};
    uint16_t count = 0;
    uint16_t bitRate = 0;  // 512, 1200 or 2400 bit/s
};
static_assert(sizeof(CodewordBlock) == 65540);

// Layout: 320 codewords (20 batches of 16, sync words not included), u32 bit rate.
struct TransmitPacket {
    static constexpr int kCodewords = 320;
    std::array<Codeword, kCodewords> codewords{};
    uint32_t bitRate = 0;
};
static_assert(sizeof(TransmitPacket) == 1284);

}  // namespace varlo
