// Receive side of the driver, run at interrupt time with the driver lock held: sampling the
// data line twice per bit on the UART's character clock, phase nudging, the hunt, bit-rate
// detection on the preamble, the sync search in both polarities and the codeword buffer.
#include <cstring>

#include "byte_layout.h"
#include "kvx_driver.h"

namespace kvx {
namespace {

enum DivisorKind { kNormal = 0, kShort = 1, kLong = 2, kHunt = 3 };

// Divisors per rate: a normal interval is half a bit at 8 bit times of 115200/divisor baud.
struct RateDivisors {
    uint16_t rate;
    uint8_t divisor[4];
};
constexpr RateDivisors kDivisors[3] = {
    {512, {14, 13, 15, 112}},
    {1200, {6, 5, 7, 48}},
    {2400, {3, 2, 4, 24}},
};

}  // namespace

void Driver::WriteDivisor(int kind) {
    for (const RateDivisors& r : kDivisors) {
        if (r.rate == rxRate) {
            divisorLow = r.divisor[kind];
        }
    }
    // At an unknown rate (automatic, before the first hunt) the last divisor is kept.
    platform.Out(static_cast<uint16_t>(portBase + 3), 0x81);
    platform.Out(portBase, divisorLow);
    platform.Out(static_cast<uint16_t>(portBase + 3), 0x01);
}

bool Driver::CorrectWord(uint32_t& word) const {
    const uint32_t info = word >> 1;
    uint32_t r = info;
    for (int k = 0; k <= 20; ++k) {
        if (r & (1u << (30 - k))) {
            r ^= 0x769u << (20 - k);
        }
    }
    uint32_t syndrome = r & 0x3FFu;
    if (__builtin_parity(word)) {
        syndrome |= 0x400u;
    }
    const uint16_t e = syndromes[syndrome];
    if ((e & 15u) > errorLimit) {
        return false;
    }
    const uint32_t first = (e >> 4) & 63u;
    const uint32_t second = (e >> 10) & 63u;
    if (first != 63) {
        word ^= 1u << first;
    }
    if (second != 63) {
        word ^= 1u << second;
    }
    return true;
}

void Driver::SampleTick() {
    const uint8_t msr = platform.In(static_cast<uint16_t>(portBase + 6));
    const uint8_t s = (msr & rxSampleLine) != 0 ? 1 : 0;
    const uint8_t t = s ^ prevSample;
    prevSample = s;
    halfBitPhase = static_cast<uint8_t>(halfBitPhase - 1);

    if (halfBitPhase & 1u) {
        // Boundary sample: between two bits.
        if (quietCountdown != 0) {
            WriteDivisor(kNormal);
            edgeAtBoundary = t;
            return;
        }
        // 47 bit periods without a transition: hunt for a signal with long intervals.
        if (autoRate) {
            rxRate = 2400;
        }
        rateDwell = 0;
        WriteDivisor(kHunt);
        syncCredit = 0;
        quietCountdown = kQuietPeriods;
        return;
    }

    // Data sample: the middle of a bit.
    if (t != 0 || edgeAtBoundary != 0) {
        quietCountdown = kQuietPeriods;
        // A transition after the boundary sample means the samples are early: lengthen.
        WriteDivisor(t != 0 ? kLong : kShort);
    } else {
        --quietCountdown;
    }
    if (monitorSignals) {
        SetSpeaker(s);
    }
    shiftRegister = (shiftRegister << 1) | static_cast<uint32_t>(s ^ rxPolarity);
    bitCount = static_cast<uint16_t>((bitCount + 1) % 32);

    if (syncCredit == 0 && autoRate == 1) {
        const uint16_t before = rxRate;
        switch (shiftRegister & 0xFFu) {
            case 0x00:
            case 0xFF:
                if (rxRate == 1200) {
                    rxRate = 2400;
                }
                break;
            case 0x0F:
            case 0xF0:
                rxRate = 512;
                break;
            case 0x33:
            case 0x66:
            case 0x99:
            case 0xCC:
                rxRate = 1200;
                break;
            default:
                break;
        }
        // Out of noise the detection may settle on a slower rate, from which a faster
        // preamble is never recognised (it only ever moves up from 1200). A preamble at the
        // present rate shows as alternating bits; without one for a while, start again from
        // 2400 as a hunt would.
        const uint32_t low = shiftRegister & 0xFFu;
        if (rxRate != before || low == 0x55 || low == 0xAA) {
            rateDwell = 0;
        } else if (++rateDwell >= kRateDwell && rxRate != 2400) {
            rxRate = 2400;
            rateDwell = 0;
        }
    }
    if (syncCredit == 0) {
        if (shiftRegister == syncWord || shiftRegister == ~syncWord) {
            if (shiftRegister != syncWord) {
                rxPolarity ^= 1u;
            }
            bitCount = 0;
            wordInBatch = 0;
            syncCredit = 2;
            syncRate = rxRate;
        }
        return;
    }
    if (bitCount != 0) {
        return;
    }

    if (!CorrectWord(shiftRegister)) {
        --syncCredit;
    }
    ++wordInBatch;
    if (wordInBatch == 17) {
        // Where the next sync word belongs; it is never stored.
        if (shiftRegister != syncWord) {
            syncCredit = 0;
        }
        wordInBatch = 0;
        return;
    }
    if (rxBuffer != nullptr && rxCount < kRxCapacity) {
        rxBuffer[rxCount++] = shiftRegister;
    }
}

void Driver::StartReceive() {
    driverMode = 1;
    platform.SetReceiving(true);
    rxCount = 0;
    if (!portActive) {
        return;
    }
    if (monitorSignals) {
        SetSpeaker(40000);
    }
    platform.Out(static_cast<uint16_t>(portBase + 1), 0x02);
    platform.Out(static_cast<uint16_t>(portBase + 2), 0x00);
    platform.Out(static_cast<uint16_t>(portBase + 4), 0x09);
    SetPtt(0);
    SendDataBit(0);
    platform.Out(portBase, 0);
}

// CodewordBlock: 16384 x u32 codewords | u16 count | u16 bit rate of the last sync word.
void Driver::FetchCodewords(uint8_t* block) {
    // After the port was released the buffer is gone: the block comes back empty and the
    // stale count is dropped with it.
    const uint32_t count = rxBuffer != nullptr ? rxCount : 0;
    std::memset(block, 0, 65536);
    for (uint32_t i = 0; i < count; ++i) {
        Put32(block + 4 * i, rxBuffer[i]);
    }
    Put16(block + 65536, static_cast<uint16_t>(count));
    Put16(block + 65538, static_cast<uint16_t>(syncRate));
    rxCount = 0;
}

}  // namespace kvx
