// Hands an SDR channel's soft bits to the engine that decodes that channel. Runs on the
// receiver's thread, which is the engine's.
#pragma once

#include "engine.h"
#include "fsk_demod.h"

namespace varlo {

class EngineBitSink : public SoftBitSink {
  public:
    explicit EngineBitSink(CEngine& engine) : engine_(engine) {}
    void SoftBit(int rateSlot, float llr, float upper, float lower) override {
        engine_.SoftBitTones(rateSlot, upper, lower);
        engine_.ShiftSoftBit(rateSlot, llr);
    }

  private:
    CEngine& engine_;
};

}  // namespace varlo
