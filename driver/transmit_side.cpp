// Transmit side of the driver: the packet start, the bit clock at one character per bit,
// preamble, sync words and batches, the PTT tail, the line rules and the code-10 watchdog.
// Interrupt time and requests, both with the driver lock held.
#include "byte_layout.h"
#include "kvx_driver.h"

namespace kvx {

// Returns 0 without touching anything while a packet is in progress or the port is inactive; the
// packet is 320 words (20 batches of 16) at offsets 0 to 1279, then the rate at 1280.
uint16_t Driver::StartTransmit(const uint8_t* packet) {
    if (txState != 0 || portActive == 0) {
        return 0;
    }
    for (size_t i = 0; i < txBuffer.size(); ++i) {
        txBuffer[i] = Get32(packet + 4 * i);
    }
    txRate = Get16(packet + 1280);
    // A packet after one cut short (code 7, watchdog) starts from the first preamble bit.
    bitIndex = 0;
    wordIndex = 0;
    batchIndex = 0;
    driverMode = 0;
    platform.SetReceiving(false);

    const uint16_t base = portBase;
    // With DLAB set, base and base + 1 are the divisor latch, so the write to base + 1 below is
    // the divisor's high byte, not the interrupt enable.
    platform.Out(static_cast<uint16_t>(base + 3), 0x81);
    // One character per bit: 115200 / 6 = 19200 baud over 8 bit times gives 2400 ticks a second,
    // 115200 / 12 / 8 gives 1200, and 115200 / 25 / 9 gives 512.
    platform.Out(base, txRate == 2400 ? 6 : txRate == 1200 ? 12 : 25);
    platform.Out(static_cast<uint16_t>(base + 1), 0);
    // 6 data bits (8 bit times) at 2400 and 1200, 7 (9 bit times) at 512.
    platform.Out(static_cast<uint16_t>(base + 3), txRate == 2400 || txRate == 1200 ? 0x01 : 0x02);
    // DLAB is clear again: enable only the transmitter-empty interrupt, turn the FIFO off, and set
    // DTR plus OUT2, which the tty backend needs before it delivers any interrupt.
    platform.Out(static_cast<uint16_t>(base + 1), 0x02);
    platform.Out(static_cast<uint16_t>(base + 2), 0x00);
    platform.Out(static_cast<uint16_t>(base + 4), 0x09);
    // Reading IIR, LSR and MSR repeatedly clears status left pending from before.
    for (int i = 0; i < 32; ++i) {
        platform.In(static_cast<uint16_t>(base + 2));
        platform.In(static_cast<uint16_t>(base + 5));
        platform.In(static_cast<uint16_t>(base + 6));
    }
    // The first character; its transmitter-empty interrupt starts the bit clock.
    platform.Out(base, 0);
    if (monitorSignals) {
        SetSpeaker(40000);
    }
    txState = 1;
    // Only the flag: the PTT line itself is raised by the first tick in state 1.
    pttState = 1;
    return 1;
}

void Driver::SendDataBit(uint32_t bit) {
    const uint16_t mcrPort = static_cast<uint16_t>(portBase + 4);
    const uint8_t mcr = platform.In(mcrPort);
    // With txInvert 1 a 1 bit drops DTR and a 0 bit raises it; the monitor speaker sounds while
    // DTR is low.
    const bool dtr = bit != txInvert;
    platform.Out(mcrPort, dtr ? (mcr | 0x01) : (mcr & 0xFE));
    if (monitorSignals) {
        platform.Out(0x61, dtr ? (platform.In(0x61) & 0xFC) : (platform.In(0x61) | 0x03));
    }
}

void Driver::SetPtt(uint16_t on) {
    pttState = on;
    const uint16_t mcrPort = static_cast<uint16_t>(portBase + 4);
    const uint8_t mcr = platform.In(mcrPort);
    // RTS is raised when on differs from pttInvert, so with pttInvert 1 keying drops RTS.
    platform.Out(mcrPort, on != pttInvert ? (mcr | 0x02) : (mcr & 0xFD));
}

void Driver::TransmitTick() {
    switch (txState) {
        case 0:
            bitIndex = 0;
            wordIndex = 0;
            batchIndex = 0;
            if (pttTailCountdown != 0) {
                --pttTailCountdown;
            } else {
                SetPtt(0);
            }
            break;
        case 1: {
            SetPtt(1);
            SendDataBit(bitIndex % 2 == 0 ? 1 : 0);
            ++bitIndex;
            // Preamble length in alternating bits starting with 1: 576 + 2 * (rate / 200) *
            // txDelay, so 1200 with txDelay 3 gives 576 + 36 = 612; at 512 the integer rate / 200
            // is 2.
            if (bitIndex >= 576 + 2 * (txRate / 200) * txDelay) {
                txState = 2;
                bitIndex = 31;
            }
            break;
        }
        case 2:
            SendDataBit((syncWord >> bitIndex) & 1u);
            if (--bitIndex == -1) {
                txState = 3;
                bitIndex = 31;
            }
            break;
        case 3: {
            SendDataBit((txBuffer[16 * batchIndex + wordIndex] >> bitIndex) & 1u);
            if (--bitIndex != -1) {
                break;
            }
            bitIndex = 31;
            if (++wordIndex < 16) {
                break;
            }
            wordIndex = 0;
            // Each of the 20 batches follows a sync word; after the last, PTT stays keyed for
            // kPttTail idle ticks.
            if (++batchIndex == 20) {
                txState = 0;
                pttTailCountdown = kPttTail;
                batchIndex = 0;
            } else {
                txState = 2;
            }
            break;
        }
        default:
            break;
    }
}

uint16_t Driver::TransmitStateRequest() {
    // A call that finds no interrupt since the previous call, with the port active, counts as a
    // stall; on the 11th in a row the port is put back to receiving.
    if (irqCount == lastIrqCount && portActive == 1) {
        ++stallCount;
    } else {
        stallCount = 0;
    }
    lastIrqCount = irqCount;
    if (stallCount > 10) {
        stallCount = 0;
        StartReceive();
    }
    return txState;
}

}  // namespace kvx
