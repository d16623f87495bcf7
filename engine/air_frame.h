// The bit stream a transmitter sends for one packet: the alternating preamble (576 bits plus
// the TX delay), then 20 batches of sync word and 16 codewords, first bit first.
// Pure; used by the encoder tool and the tests as the reference of what goes on air.
#pragma once

#include <cstdint>
#include <vector>

#include "codeword_block.h"

namespace varlo {

// Preamble length in bits: 576 + 2 * (bitRate / 200) * txDelay.
int PreambleBits(uint32_t bitRate, int txDelay);

// Appends the packet's bits (0/1, one byte each) to `bits`.
void AppendAirBits(const TransmitPacket& packet, uint32_t syncword, int txDelay,
                   std::vector<uint8_t>& bits);

}  // namespace varlo
