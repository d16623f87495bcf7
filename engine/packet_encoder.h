// The packet encoder: turns one call (address, function bits, beep / numeric / alpha text,
// bit rate) into the codewords of a transmit packet and hands it to a transmitter.
// Main thread; no state of its own.
#pragma once

#include <cstdint>
#include <string_view>

#include "character_table.h"
#include "codeword_block.h"

namespace varlo {

// Where packets go: the driver interface in the program, a collector in tools and tests.
class PacketTransmitter {
  public:
    virtual ~PacketTransmitter() = default;
    // True when a packet may be handed over now.
    virtual bool IsReadyForPacket() = 0;
    // Starts sending the packet; the transmitter copies it.
    virtual void StartTransmit(const TransmitPacket& packet) = 0;
};

inline constexpr uint32_t kMaxAddress = 0x1FFFFF;
// The decoders take the lowest sixteen addresses for no call and show none of them.
inline constexpr uint32_t kMinShownAddress = 16;
inline constexpr size_t kMaxNumericLength = 20;
inline constexpr size_t kMaxAlphaLength = 121;

// Each returns 1 when a packet was handed over and 0 when the address is out of range.
int SendBeep(PacketTransmitter& tx, uint32_t bitRate, uint32_t address, uint32_t function);
int SendNumeric(PacketTransmitter& tx, uint32_t bitRate, uint32_t address, uint32_t function,
                std::string_view text);
int SendAlpha(PacketTransmitter& tx, const CharacterTable& table, uint32_t bitRate,
              uint32_t address, uint32_t function, std::string_view text);

// Pads `count` codewords (16 or 320) with idle codewords to a packet and starts it when
// `count` is not 0. Returns `count`, or 0 without sending when the transmitter is not ready.
int SubmitPacket(PacketTransmitter& tx, uint32_t bitRate, const Codeword* codewords, int count);

// The codewords alone, for tools and tests: fills `packet` (idle-padded, rate set) and
// returns false when the address is out of range. `type` 0 beep, 1 numeric, 2 alpha.
bool BuildPacket(TransmitPacket& packet, const CharacterTable& table, uint32_t bitRate,
                 uint32_t address, uint32_t function, int type, std::string_view text);

// Numeric value (0..15) sent for a character of a numeric text.
uint32_t NumericValue(char c);

}  // namespace varlo
