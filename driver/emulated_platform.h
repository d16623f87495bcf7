// Four emulated 8250s at 0x3F8, 0x2F8, 0x3E8 and 0x2E8 on a virtual clock, a PC speaker and
// page allocation that can be made to fail. The clock only moves in RunUntil, which delivers
// the interrupts that fall due; the modem-status inputs come from a function of time and the
// modem-control outputs are reported with their times. Any thread; one lock guards the state
// and is never held while the driver handles an interrupt.
#pragma once

#include <functional>
#include <mutex>

#include "kvx_api.h"
#include "pc_speaker.h"
#include "platform.h"
#include "uart8250.h"

namespace kvx {

class EmulatedPlatform : public Platform {
  public:
    static constexpr uint16_t kBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

    // Resets the clock and all UARTs; bit i of `presentMask` = UART i exists.
    void Reset(uint32_t presentMask);
    void SetInput(uint16_t base, KvxEmuInputFn fn, void* context);
    void SetOutput(uint16_t base, KvxEmuOutputFn fn, void* context);
    uint64_t RunUntil(double seconds);
    double Now();
    void FailPageAllocations(uint32_t count);
    uint32_t SpeakerHz();
    // Register state of UART `base`, for tests.
    uint16_t Divisor(uint16_t base);
    uint8_t LineControl(uint16_t base);
    // Called with the time of every interrupt before the driver handles it, for tests.
    void SetInterruptObserver(std::function<void(double seconds)> observer);

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;
    uint32_t VirtualizeIrq(uint16_t irq, uint16_t portBase, InterruptSink* sink) override;
    void PhysicallyUnmask(uint32_t handle) override;
    void PhysicallyMask(uint32_t handle) override;
    void ForceDefaultBehavior(uint32_t handle) override;
    void* PageAllocate(uint32_t pages) override;
    void PageFree(void* pages) override;

  private:
    struct Port {
        bool present = false;
        Uart8250 uart;
        KvxEmuInputFn input = nullptr;
        void* inputContext = nullptr;
        KvxEmuOutputFn output = nullptr;
        void* outputContext = nullptr;
        InterruptSink* sink = nullptr;  // set while the IRQ is virtualised
        bool unmasked = false;
    };
    // Index of the UART whose registers hold `port`, or -1.
    static int PortIndex(uint16_t port);
    double Seconds() const { return static_cast<double>(now_) / Uart8250::kClockHz; }

    std::mutex lock_;
    Port ports_[4];
    PcSpeaker speaker_;
    int64_t now_ = 0;
    uint32_t failAllocations_ = 0;
    std::function<void(double)> observer_;
};

}  // namespace kvx
