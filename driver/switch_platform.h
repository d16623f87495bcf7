// Forwards the driver's platform calls to the backend in use: the Linux tty backend by
// default, the emulated ports once a harness asks for them. The backend is only changed
// while the driver holds no IRQ, under the caller's guarantee that no request runs.
#pragma once

#include <atomic>

#include "platform.h"

namespace kvx {

class SwitchPlatform : public Platform {
  public:
    explicit SwitchPlatform(Platform* backend) : backend_(backend) {}
    void Use(Platform* backend) { backend_.store(backend); }

    uint8_t In(uint16_t port) override { return backend_.load()->In(port); }
    void Out(uint16_t port, uint8_t value) override { backend_.load()->Out(port, value); }
    uint32_t VirtualizeIrq(uint16_t irq, uint16_t base, InterruptSink* sink) override {
        return backend_.load()->VirtualizeIrq(irq, base, sink);
    }
    void PhysicallyUnmask(uint32_t h) override { backend_.load()->PhysicallyUnmask(h); }
    void PhysicallyMask(uint32_t h) override { backend_.load()->PhysicallyMask(h); }
    void ForceDefaultBehavior(uint32_t h) override { backend_.load()->ForceDefaultBehavior(h); }
    void SetReceiving(bool receiving) override { backend_.load()->SetReceiving(receiving); }
    void* PageAllocate(uint32_t pages) override { return backend_.load()->PageAllocate(pages); }
    void PageFree(void* pages) override { backend_.load()->PageFree(pages); }

  private:
    std::atomic<Platform*> backend_;
};

}  // namespace kvx
