// Emulated ports on the virtual clock.
#include "emulated_platform.h"

#include <cmath>
#include <cstdlib>

namespace kvx {

// Each UART owns the eight ports from its base upward. For example, 0x2FB lies in 0x2F8..0x2FF and
// gives index 1.
int EmulatedPlatform::PortIndex(uint16_t port) {
    for (int i = 0; i < 4; ++i) {
        if (port >= kBases[i] && port < kBases[i] + 8) {
            return i;
        }
    }
    return -1;
}

// Replacing each Port with a default also drops its input and output functions, its sink and its
// mask state. Mask 0b0101 makes UARTs 0 and 2 present. The speaker and the observer are not reset.
void EmulatedPlatform::Reset(uint32_t presentMask) {
    std::lock_guard guard(lock_);
    for (int i = 0; i < 4; ++i) {
        ports_[i] = Port{};
        ports_[i].present = (presentMask >> i) & 1u;
    }
    now_ = 0;
    failAllocations_ = 0;
}

void EmulatedPlatform::SetInput(uint16_t base, KvxEmuInputFn fn, void* context) {
    std::lock_guard guard(lock_);
    // Any port inside a UART's eight registers selects that UART; a port outside all four ranges
    // is ignored.
    const int i = PortIndex(base);
    if (i < 0) {
        return;
    }
    ports_[i].input = fn;
    ports_[i].inputContext = context;
}

void EmulatedPlatform::SetOutput(uint16_t base, KvxEmuOutputFn fn, void* context) {
    std::lock_guard guard(lock_);
    const int i = PortIndex(base);
    if (i < 0) {
        return;
    }
    ports_[i].output = fn;
    ports_[i].outputContext = context;
}

// Seconds are rounded to ticks of Uart8250::kClockHz. Each pass picks the earliest pending
// interrupt and moves the clock to it. It then delivers the interrupt with the lock released, so
// the driver can call In and Out. The run ends when nothing is due by the target, with the clock
// left at the target.
uint64_t EmulatedPlatform::RunUntil(double seconds) {
    const int64_t target = std::llround(seconds * Uart8250::kClockHz);
    // This flag is never set, so a delivery waits for the driver lock instead of giving up.
    const std::atomic<bool> never{false};
    uint64_t delivered = 0;
    for (;;) {
        InterruptSink* sink = nullptr;
        double at = 0;
        {
            std::lock_guard guard(lock_);
            int64_t next = Uart8250::kNever;
            int which = -1;
            for (int i = 0; i < 4; ++i) {
                Port& p = ports_[i];
                // Only a UART with a sink, an unmasked IRQ and OUT2 (MCR bit 0x08) set can raise
                // an interrupt, as on a PC bus.
                if (p.sink == nullptr || !p.unmasked || (p.uart.mcr() & 0x08) == 0) {
                    continue;
                }
                const int64_t t = p.uart.NextInterruptTime();
                if (t < next) {
                    next = t;
                    which = i;
                }
            }
            if (which < 0 || next > target) {
                if (target > now_) {
                    now_ = target;
                }
                return delivered;
            }
            // The clock never runs backwards. An interrupt already overdue is taken at the current
            // time.
            if (next > now_) {
                now_ = next;
            }
            Port& p = ports_[which];
            p.uart.Advance(now_);
            // If the UART raises nothing at that time, the run ends here with the clock at the
            // target.
            if (!p.uart.TakeInterrupt()) {
                if (target > now_) {
                    now_ = target;
                }
                return delivered;
            }
            // The sink and the time are captured under the lock, so the observer sees the same
            // time the interrupt is delivered at.
            sink = p.sink;
            at = Seconds();
        }
        if (observer_) {
            observer_(at);
        }
        sink->Interrupt(never);
        ++delivered;
    }
}

double EmulatedPlatform::Now() {
    std::lock_guard guard(lock_);
    return Seconds();
}

void EmulatedPlatform::FailPageAllocations(uint32_t count) {
    std::lock_guard guard(lock_);
    failAllocations_ = count;
}

uint32_t EmulatedPlatform::SpeakerHz() {
    std::lock_guard guard(lock_);
    return speaker_.Frequency();
}

void EmulatedPlatform::SetInterruptObserver(std::function<void(double)> observer) {
    std::lock_guard guard(lock_);
    observer_ = std::move(observer);
}

uint16_t EmulatedPlatform::Divisor(uint16_t base) {
    std::lock_guard guard(lock_);
    const int i = PortIndex(base);
    return i < 0 ? 0 : ports_[i].uart.divisor();
}

uint8_t EmulatedPlatform::LineControl(uint16_t base) {
    std::lock_guard guard(lock_);
    const int i = PortIndex(base);
    return i < 0 ? 0 : ports_[i].uart.lcr();
}

// Speaker ports are answered first. An absent or unknown port reads 0xFF. Only offset 6, the
// modem-status register, consults the input function, whose nibble is handed to Read.
uint8_t EmulatedPlatform::In(uint16_t port) {
    KvxEmuInputFn input = nullptr;
    void* context = nullptr;
    double at = 0;
    {
        std::lock_guard guard(lock_);
        if (speaker_.Handles(port)) {
            return speaker_.In(port);
        }
        const int i = PortIndex(port);
        if (i < 0 || !ports_[i].present) {
            return 0xFF;  // nothing on the bus
        }
        Port& p = ports_[i];
        const int offset = port - kBases[i];
        if (offset != 6 || p.input == nullptr) {
            return p.uart.Read(offset, now_, 0);
        }
        input = p.input;
        context = p.inputContext;
        at = Seconds();
    }
    // Outside the lock, as the output function is called: the harness may ask the emulator
    // (or the driver, which then answers busy) from inside it.
    const uint8_t inputs = input(context, at);
    std::lock_guard guard(lock_);
    // PortIndex depends only on the port number, so the same UART is found again after the lock
    // was released.
    const int i = PortIndex(port);
    return ports_[i].uart.Read(port - kBases[i], now_, inputs);
}

// Write answers true when the output function should be told. The new MCR value and the time are
// taken under the lock, and the function is called only after the lock is released.
void EmulatedPlatform::Out(uint16_t port, uint8_t value) {
    KvxEmuOutputFn output = nullptr;
    void* context = nullptr;
    uint8_t mcr = 0;
    double at = 0;
    {
        std::lock_guard guard(lock_);
        if (speaker_.Handles(port)) {
            speaker_.Out(port, value);
            return;
        }
        const int i = PortIndex(port);
        if (i < 0 || !ports_[i].present) {
            return;
        }
        Port& p = ports_[i];
        if (p.uart.Write(port - kBases[i], value, now_) && p.output != nullptr) {
            output = p.output;
            context = p.outputContext;
            mcr = p.uart.mcr();
            at = Seconds();
        }
    }
    if (output != nullptr) {
        output(context, at, mcr);
    }
}

// The IRQ number is ignored. The handle is the UART index plus one, so 0 stays free to mean
// failure. A UART that already has a sink refuses a second one, and a new IRQ starts masked.
uint32_t EmulatedPlatform::VirtualizeIrq(uint16_t, uint16_t portBase, InterruptSink* sink) {
    std::lock_guard guard(lock_);
    const int i = PortIndex(portBase);
    // A missing UART stands for a device that cannot be opened.
    if (i < 0 || !ports_[i].present || ports_[i].sink != nullptr) {
        return 0;
    }
    ports_[i].sink = sink;
    ports_[i].unmasked = false;
    return static_cast<uint32_t>(i + 1);
}

// Handles outside 1..4, including the 0 of a failed VirtualizeIrq, are ignored here and in the two
// functions below.
void EmulatedPlatform::PhysicallyUnmask(uint32_t handle) {
    std::lock_guard guard(lock_);
    if (handle >= 1 && handle <= 4) {
        ports_[handle - 1].unmasked = true;
    }
}

void EmulatedPlatform::PhysicallyMask(uint32_t handle) {
    std::lock_guard guard(lock_);
    if (handle >= 1 && handle <= 4) {
        ports_[handle - 1].unmasked = false;
    }
}

// Clearing the sink frees the UART for the next VirtualizeIrq and removes it from RunUntil's
// candidates.
void EmulatedPlatform::ForceDefaultBehavior(uint32_t handle) {
    std::lock_guard guard(lock_);
    if (handle >= 1 && handle <= 4) {
        ports_[handle - 1].sink = nullptr;
        ports_[handle - 1].unmasked = false;
    }
}

// While the failure count is positive, each call uses up one failure and returns null. Otherwise
// it returns zeroed memory of pages × 4096 bytes, which PageFree releases.
void* EmulatedPlatform::PageAllocate(uint32_t pages) {
    {
        std::lock_guard guard(lock_);
        if (failAllocations_ > 0) {
            --failAllocations_;
            return nullptr;
        }
    }
    return std::calloc(pages, 4096);
}

void EmulatedPlatform::PageFree(void* pages) {
    std::free(pages);
}

}  // namespace kvx
