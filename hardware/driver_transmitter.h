// The packet encoder's transmitter in the program: the driver's ready query (code 3) and
// transmission start (code 5). Main thread; the driver answers ready at once, so the encoder's
// wait for readiness ends on its first pass.
#pragma once

#include "kvx_client.h"
#include "packet_encoder.h"

namespace varlo {

class CDriverTransmitter : public PacketTransmitter {
  public:
    explicit CDriverTransmitter(CKvxClient& driver) : driver_(driver) {}
    bool IsReadyForPacket() override { return driver_.TransmitReady() != 0; }
    void StartTransmit(const TransmitPacket& packet) override {
        lastAnswer_ = driver_.StartTransmit(packet);
    }
    // Code 5's answer for the last packet: 1 started, 0 refused (busy, port closed, no driver).
    uint16_t LastAnswer() const { return lastAnswer_; }

  private:
    CKvxClient& driver_;
    uint16_t lastAnswer_ = 0;
};

}  // namespace varlo
