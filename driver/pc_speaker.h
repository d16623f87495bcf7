// The PC speaker as the driver programs it: port 0x61 (gate and data bits 0..1), port 0x43
// (timer mode) and port 0x42 (channel 2 divisor, low byte then high byte). Reports the tone
// that results to an optional sink. Guarded by the owning platform's lock.
#pragma once

#include <cstdint>
#include <functional>

namespace kvx {

class PcSpeaker {
  public:
    static constexpr uint32_t kTimerHz = 1193180;

    bool Handles(uint16_t port) const { return port == 0x61 || port == 0x42 || port == 0x43; }
    uint8_t In(uint16_t port) const;
    void Out(uint16_t port, uint8_t value);
    // The tone sounding now in Hz, 0 when the gate or the data bit is off.
    uint32_t Frequency() const;
    void SetSink(std::function<void(uint32_t hz)> sink) { sink_ = std::move(sink); }

  private:
    void Report();

    uint8_t port61_ = 0;
    uint16_t divisor_ = 0;
    bool lowNext_ = true;
    uint32_t reported_ = 0;
    std::function<void(uint32_t)> sink_;
};

}  // namespace kvx
