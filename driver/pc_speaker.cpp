// PC speaker port model.
#include "pc_speaker.h"

namespace kvx {

uint8_t PcSpeaker::In(uint16_t port) const {
    return port == 0x61 ? port61_ : 0xFF;
}

// A write to 0x43 makes the next 0x42 write the low byte, after which 0x42 writes alternate low,
// high; every write reports, but Report passes on only changes.
void PcSpeaker::Out(uint16_t port, uint8_t value) {
    if (port == 0x61) {
        port61_ = value;
    } else if (port == 0x43) {
        lowNext_ = true;  // mode 3, low byte then high byte
    } else if (port == 0x42) {
        if (lowNext_) {
            divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
        } else {
            divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | value << 8);
        }
        lowNext_ = !lowNext_;
    }
    Report();
}

uint32_t PcSpeaker::Frequency() const {
    if ((port61_ & 0x03) != 0x03) {
        return 0;
    }
    // Bits 0 and 1 of port 0x61 must both be set; divisor 0 counts as 65536 (about 18 Hz), and
    // divisor 1193 gives 1193180 / 1193 = 1000 Hz.
    return kTimerHz / (divisor_ != 0 ? divisor_ : 65536u);
}

void PcSpeaker::Report() {
    const uint32_t hz = Frequency();
    if (hz == reported_) {
        return;
    }
    reported_ = hz;
    if (sink_) {
        sink_(hz);
    }
}

}  // namespace kvx
