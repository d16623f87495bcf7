// The Linux backend of the driver's port: a tty device stands in for the UART at a port base
// (/dev/ttyS0..3, or the `comdevice` path). The UART's registers are modelled (Uart8250) on
// the monotonic clock; a high-priority tick thread delivers the character interrupts at the
// virtual times the divisors give (absolute deadlines, so scheduling jitter does not move
// them), a monitor thread records modem-status edges with their times (TIOCMIWAIT), and the
// line is read as it stood at each tick's time. DTR and RTS go out through TIOCMBIS/TIOCMBIC.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "pc_speaker.h"
#include "platform.h"
#include "uart8250.h"

namespace kvx {

struct TtyOptions {
    // Refuse devices without modem-control lines (anything but a serial port). Off only for
    // measurements on a pseudo-terminal, whose lines then read 0 and ignore writes.
    bool requireModemLines = true;
    // How long after its virtual time a tick runs, so that edges up to that time are recorded.
    int64_t lagNanoseconds = 2000000;
    // While receiving, with the outputs put, the ticks are run in batches at this period:
    // the line is sampled at each tick's own time from the recorded edges, so only the
    // outputs need a wake-up per tick. Transmit ticks always run at their own time.
    int64_t batchNanoseconds = 2000000;
    // Ticks without a change of DTR/RTS after which batching starts.
    uint64_t quietTicksBeforeBatching = 64;
};

class TtyPlatform : public Platform {
  public:
    explicit TtyPlatform(TtyOptions options = {});
    ~TtyPlatform() override;

    // Empty = /dev/ttyS0..3 by port base.
    void SetDevicePath(std::string path);
    std::string LastError();
    // The open port's device has gone (hung up, unplugged); until the port is closed.
    bool PortLost() const { return lost_.load(); }
    // Opens `path` directly for the port at `portBase` (measurements on a pseudo-terminal).
    uint32_t VirtualizeDevice(const std::string& path, uint16_t portBase, InterruptSink* sink);
    // CPU time the tick thread has used, in nanoseconds (0 when none runs).
    int64_t TickThreadCpuNanoseconds();
    uint64_t TicksDelivered() const { return ticks_.load(); }
    // Ticks that were run late, at the end of a batch period, rather than at their own time.
    uint64_t TicksBatched() const { return batched_.load(); }

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;
    uint32_t VirtualizeIrq(uint16_t irq, uint16_t portBase, InterruptSink* sink) override;
    void PhysicallyUnmask(uint32_t handle) override;
    void PhysicallyMask(uint32_t handle) override;
    void ForceDefaultBehavior(uint32_t handle) override;
    void SetReceiving(bool receiving) override { receiving_ = receiving; }
    void* PageAllocate(uint32_t pages) override;
    void PageFree(void* pages) override;

  private:
    struct Edge {
        int64_t ns;
        uint8_t msr;
    };
    std::string PathFor(uint16_t portBase);
    int64_t NowCycles() const;
    uint8_t LineAt(int64_t cycles);
    void ApplyModemControl(uint8_t mcr);
    void TickLoop();
    void MonitorLoop();
    void Stop();
    void SetError(const std::string& text);
    // Marks the port lost when the device reports a hang-up or an error; true then.
    bool CheckHangUp();

    TtyOptions options_;
    std::mutex lock_;  // UART model, speaker, paths, error text
    std::condition_variable wake_;
    Uart8250 uart_;
    PcSpeaker speaker_;
    std::string devicePath_;
    std::string lastError_;
    int fd_ = -1;
    int speakerFd_ = -2;  // -2 not tried yet, -1 not available
    uint16_t base_ = 0;
    bool modemLines_ = false;
    InterruptSink* sink_ = nullptr;
    std::atomic<bool> unmasked_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> receiving_{false};  // the driver's mode: only receive ticks batch
    std::atomic<uint64_t> ticks_{0};
    std::atomic<uint64_t> batched_{0};
    std::atomic<bool> monitorDone_{true};
    std::atomic<bool> lost_{false};
    int64_t epochNs_ = 0;
    int64_t tickCycles_ = 0;
    uint64_t lastOutputChange_ = 0;  // tick count at the last DTR/RTS change
    std::thread::id tickThreadId_;
    std::thread tickThread_;
    std::thread monitorThread_;
    std::mutex edgeLock_;
    std::deque<Edge> edges_;
    uint8_t lineBeforeEdges_ = 0;
};

}  // namespace kvx
