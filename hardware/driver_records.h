// The program's view of the driver's input records (code 7 DriverConfig, code 9 PortSetup)
// and their byte layouts. Plain data; built on the main thread by the serial receive path.
#pragma once

#include <array>
#include <cstdint>

#include "codeword.h"

namespace varlo {

// DriverConfig, 12 bytes little-endian:
//   0 u16 receive bit rate (2400, 1200, 512, 0 = detect) | 2 u16 TX delay
//   4 u16 line flags: bit 0 txinv, bit 1 pttinv, bit 2 rxline (DSR)
//   6 u16 monitor signals | 8 u32 sync word (0 = default)
struct DriverConfig {
    uint16_t rate = 0;
    uint16_t txDelay = 20;
    uint16_t lineFlags = 2;
    uint16_t monitor = 0;
    uint32_t syncword = kDefaultSyncWord;

    std::array<uint8_t, 12> Bytes() const {
        std::array<uint8_t, 12> b{};
        b[0] = static_cast<uint8_t>(rate);
        b[1] = static_cast<uint8_t>(rate >> 8);
        b[2] = static_cast<uint8_t>(txDelay);
        b[3] = static_cast<uint8_t>(txDelay >> 8);
        b[4] = static_cast<uint8_t>(lineFlags);
        b[5] = static_cast<uint8_t>(lineFlags >> 8);
        b[6] = static_cast<uint8_t>(monitor);
        b[7] = static_cast<uint8_t>(monitor >> 8);
        for (int i = 0; i < 4; ++i) {
            b[8 + i] = static_cast<uint8_t>(syncword >> (8 * i));
        }
        return b;
    }
};

// PortSetup, 6 bytes little-endian: u16 UART base | u16 IRQ | u16 error limit (2 x errcor).
struct PortSetup {
    uint16_t base = 0x3F8;
    uint16_t irq = 4;
    uint16_t errorLimit = 0;

    std::array<uint8_t, 6> Bytes() const {
        return {static_cast<uint8_t>(base),       static_cast<uint8_t>(base >> 8),
                static_cast<uint8_t>(irq),        static_cast<uint8_t>(irq >> 8),
                static_cast<uint8_t>(errorLimit), static_cast<uint8_t>(errorLimit >> 8)};
    }
};

}  // namespace varlo
