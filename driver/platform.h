// What the driver logic needs from the system below it: port I/O, the interrupt services and
// locked page allocation. Implemented by the emulated ports and by the Linux tty backend;
// called by the driver with its own lock held.
#pragma once

#include <atomic>
#include <cstdint>

namespace kvx {

// Receives the interrupts of a virtualised IRQ.
class InterruptSink {
  public:
    virtual ~InterruptSink() = default;
    // One hardware interrupt. Returns false without handling it when `abandon` becomes true
    // while waiting for the driver (a thread that is being stopped must not block).
    virtual bool Interrupt(const std::atomic<bool>& abandon) = 0;
};

class Platform {
  public:
    virtual ~Platform() = default;

    virtual uint8_t In(uint16_t port) = 0;
    virtual void Out(uint16_t port, uint8_t value) = 0;

    // Takes the IRQ for the UART at `portBase`; answers a handle, 0 on failure (the device is
    // missing or not permitted). Interrupts reach `sink` only while unmasked.
    virtual uint32_t VirtualizeIrq(uint16_t irq, uint16_t portBase, InterruptSink* sink) = 0;
    virtual void PhysicallyUnmask(uint32_t handle) = 0;
    virtual void PhysicallyMask(uint32_t handle) = 0;
    // Hands the IRQ back; no interrupt reaches the sink once this returns.
    virtual void ForceDefaultBehavior(uint32_t handle) = 0;

    // Told when the driver switches the port between receiving (its ticks only sample the
    // input; the outputs stay put) and transmitting (every tick drives DTR at its own
    // time). A backend may then run receive ticks late in batches; none must be late while
    // transmitting.
    virtual void SetReceiving(bool receiving) { (void)receiving; }

    // Locked system pages; nullptr on failure.
    virtual void* PageAllocate(uint32_t pages) = 0;
    virtual void PageFree(void* pages) = 0;
};

}  // namespace kvx
