// Receive state of one (channel, bit rate) pair: clock recovery, filter history, shift
// register, sync credit and its codeword block. Plain data owned by the engine.
#pragma once

#include <cstdint>

#include "codeword_block.h"

namespace varlo {

struct RateDecoder {
    // Demodulator.
    int32_t step = 0;       // phase advance per sample, 1/65536 bit
    int32_t phase = 0;      // 0x10000 = one bit; below 0x10000 between samples
    int32_t quality = -30;  // lock quality, -30..+30
    uint8_t lastBit = 0;
    uint8_t slicerIndex = 0;
    uint8_t channel = 0;
    uint8_t rateSlot = 0;  // 0, 1, 2 for 512, 1200, 2400 bit/s
    // Filter history, newest first. Kept twice over in a ring so that the 16 newest samples
    // are always contiguous at ring[head..head+15] without moving them every sample.
    int16_t ring[32] = {};
    uint8_t head = 0;

    // Synchroniser.
    uint32_t shiftRegister = 0;  // newest bit at bit 0
    uint8_t bitCount = 0;        // bits received modulo 32
    uint8_t syncCredit = 0;      // 0 = searching
    uint8_t wordInBatch = 0;
    CodewordBlock block;

    // The filter's delay line entry k (0 = newest).
    int16_t Delay(int k) const { return ring[head + k]; }
};

}  // namespace varlo
