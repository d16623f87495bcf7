// Register model of an 8250/16450 UART as far as the driver uses it: divisor latch, line
// control, interrupt enable, FIFO control, modem control and status, and the transmitter's
// holding and shift registers with their character timing. Time is counted in cycles of the
// 1.8432 MHz UART clock. Not thread-safe: its owner (a platform backend) guards it.
#pragma once

#include <cstdint>
#include <limits>

namespace kvx {

class Uart8250 {
  public:
    static constexpr int64_t kClockHz = 1843200;
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

    // `msrInputs` is the modem-status high nibble at `now` (CTS 0x10, DSR 0x20, RI 0x40,
    // DCD 0x80); used only for reads of register 6.
    uint8_t Read(int offset, int64_t now, uint8_t msrInputs);
    // Answers true when the modem-control register changed.
    bool Write(int offset, uint8_t value, int64_t now);

    // Moves the transmitter on to `now`: characters finish, the holding register empties
    // into the shift register and raises its interrupt.
    void Advance(int64_t now);
    // When the next interrupt is due: the time it became pending, the end of the current
    // character when the holding register waits, or kNever.
    int64_t NextInterruptTime() const;
    // True when an undelivered interrupt is pending and OUT2 lets it onto the bus; marks it
    // delivered (the bus is edge-triggered: one delivery per rise).
    bool TakeInterrupt();

    // The port is opened again: divisor, line control, FIFO control and scratch keep their
    // values, as a real UART's do across close and open; the transmitter is idle, no
    // interrupt is pending, and interrupt enable and modem control start cleared (opening
    // the device drops DTR and RTS).
    void Reopen();

    uint8_t mcr() const { return mcr_; }
    uint16_t divisor() const { return divisor_; }
    uint8_t lcr() const { return lcr_; }
    // Cycles one character takes with the present divisor and line control.
    int64_t CharacterCycles() const;

  private:
    int64_t ShiftEnd() const { return shiftStart_ + CharacterCycles(); }
    void Retime(int64_t now, int64_t oldCycles);

    uint16_t divisor_ = 0;
    uint8_t lcr_ = 0;
    uint8_t ier_ = 0;
    uint8_t mcr_ = 0;
    uint8_t fcr_ = 0;
    uint8_t scratch_ = 0;
    uint8_t lastMsr_ = 0;
    bool shifting_ = false;
    int64_t shiftStart_ = 0;
    bool holdingFull_ = false;
    bool threPending_ = false;
    bool delivered_ = false;
    int64_t pendingSince_ = 0;
};

}  // namespace kvx
