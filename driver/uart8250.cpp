// 8250 register model: a written holding register moves into the idle shift register at once
// (and raises the empty interrupt); otherwise it waits for the character in the shift register
// to end. A divisor or line control written during a character changes the rest of that
// character: written at its start (as the interrupt handler does), the whole of it.
#include "uart8250.h"

#include <algorithm>

namespace kvx {

int64_t Uart8250::CharacterCycles() const {
    const int dataBits = 5 + (lcr_ & 3);
    const int stopBits = (lcr_ & 4) != 0 ? 2 : 1;  // 1.5 for 5 data bits, counted as 2
    const int parity = (lcr_ & 8) != 0 ? 1 : 0;
    const int64_t divisor = divisor_ != 0 ? divisor_ : 65536;
    return 16 * divisor * (1 + dataBits + parity + stopBits);
}

void Uart8250::Reopen() {
    Uart8250 fresh;
    fresh.divisor_ = divisor_;
    fresh.lcr_ = lcr_;
    fresh.fcr_ = fcr_;
    fresh.scratch_ = scratch_;
    *this = fresh;
}

void Uart8250::Advance(int64_t now) {
    while (shifting_ && ShiftEnd() <= now) {
        const int64_t end = ShiftEnd();
        if (holdingFull_) {
            holdingFull_ = false;
            shiftStart_ = end;
            threPending_ = true;
            delivered_ = false;
            pendingSince_ = end;
        } else {
            shifting_ = false;
        }
    }
}

int64_t Uart8250::NextInterruptTime() const {
    if ((ier_ & 0x02) == 0) {
        return kNever;
    }
    if (threPending_ && !delivered_) {
        return pendingSince_;
    }
    if (shifting_ && holdingFull_) {
        return ShiftEnd();
    }
    return kNever;
}

bool Uart8250::TakeInterrupt() {
    if ((ier_ & 0x02) == 0 || !threPending_ || delivered_ || (mcr_ & 0x08) == 0) {
        return false;
    }
    delivered_ = true;
    return true;
}

uint8_t Uart8250::Read(int offset, int64_t now, uint8_t msrInputs) {
    Advance(now);
    const bool dlab = (lcr_ & 0x80) != 0;
    switch (offset) {
        case 0:
            return dlab ? static_cast<uint8_t>(divisor_) : 0;
        case 1:
            return dlab ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
        case 2:
            if ((ier_ & 0x02) != 0 && threPending_) {
                threPending_ = false;  // reading the identification clears this source
                return 0x02;
            }
            return 0x01;
        case 3:
            return lcr_;
        case 4:
            return mcr_;
        case 5: {
            uint8_t lsr = 0;
            if (!holdingFull_) {
                lsr |= 0x20;
            }
            if (!holdingFull_ && !shifting_) {
                lsr |= 0x40;
            }
            return lsr;
        }
        case 6: {
            uint8_t inputs = msrInputs & 0xF0;
            if ((mcr_ & 0x10) != 0) {
                // Loopback: RTS->CTS, DTR->DSR, OUT1->RI, OUT2->DCD.
                inputs = static_cast<uint8_t>((mcr_ & 0x02) << 3 | (mcr_ & 0x01) << 5 |
                                              (mcr_ & 0x04) << 4 | (mcr_ & 0x08) << 4);
            }
            const uint8_t delta = static_cast<uint8_t>(((inputs ^ lastMsr_) >> 4) & 0x0B);
            lastMsr_ = inputs;
            return static_cast<uint8_t>(inputs | delta);
        }
        case 7:
            return scratch_;
        default:
            return 0xFF;
    }
}

void Uart8250::Retime(int64_t now, int64_t oldCycles) {
    // The character in progress goes on at the new speed: the part already sent stays sent.
    if (!shifting_ || oldCycles <= 0) {
        return;
    }
    const int64_t done = std::min(now - shiftStart_, oldCycles);
    shiftStart_ = now - done * CharacterCycles() / oldCycles;
}

bool Uart8250::Write(int offset, uint8_t value, int64_t now) {
    Advance(now);
    const bool dlab = (lcr_ & 0x80) != 0;
    const int64_t oldCycles = CharacterCycles();
    switch (offset) {
        case 0:
            if (dlab) {
                divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
                Retime(now, oldCycles);
                break;
            }
            threPending_ = false;
            delivered_ = false;
            if (!shifting_) {
                shifting_ = true;
                shiftStart_ = now;
                threPending_ = true;
                pendingSince_ = now;
            } else {
                holdingFull_ = true;
            }
            break;
        case 1:
            if (dlab) {
                divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | value << 8);
                Retime(now, oldCycles);
            } else {
                // Enabling the empty interrupt with an empty holding register raises it.
                if ((value & 0x02) != 0 && (ier_ & 0x02) == 0 && !holdingFull_) {
                    threPending_ = true;
                    delivered_ = false;
                    pendingSince_ = now;
                }
                ier_ = value & 0x0F;
            }
            break;
        case 2:
            fcr_ = value;
            break;
        case 3:
            lcr_ = value;
            Retime(now, oldCycles);
            break;
        case 4: {
            const uint8_t old = mcr_;
            mcr_ = value & 0x1F;
            return mcr_ != old;
        }
        case 7:
            scratch_ = value;
            break;
        default:
            break;
    }
    return false;
}

}  // namespace kvx
