// The whole serial path on emulated ports, for the command-line tools and the tests: audio
// sliced to a data line that drives CTS or DSR of an emulated 8250 under the real driver
// (libkvx.so), with the program's 100 ms poll on the virtual clock; a packet sent through the
// driver's transmit side and its DTR line rendered to audio; and live reception from a real
// port. Everything runs on the caller's thread (the tty backend has its own tick thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codeword_block.h"
#include "engine.h"
#include "sample_receiver.h"

namespace varlo {

struct SerialReceiverOptions {
    int rxline = 0;  // 0 CTS, 1 DSR
    int rate = 0;    // driver rate: 0 automatic, 512, 1200, 2400
    int errcor = 0;
    uint32_t syncword = kDefaultSyncWord;
    int sampleRate = 11025;
    std::string libraryPath;  // empty = search by name
};

// A receiver whose calls reach `engine`'s sink with source 0 ("COM"). Null with `error` set
// when the driver does not load, has the wrong version or cannot open the emulated port (one
// simulation at a time per loaded library: a second one finds the port in use).
// `engine` must outlive the receiver.
std::unique_ptr<SampleReceiver> MakeSerialSimReceiver(CEngine& engine,
                                                      const SerialReceiverOptions& o,
                                                      std::string& error);

struct DriverTxOptions {
    int txdelay = 20;
    int txinv = 0;
    int pttinv = 1;
    uint32_t syncword = kDefaultSyncWord;
    int sampleRate = 11025;
    double level = 0.5;
    std::string libraryPath;
};

// Sends `packet` through the driver's transmit side on an emulated port and appends the
// DTR line, as driven with the inversion settings, to `out` as a transmitter keyed by it
// gives it to a discriminator: a set DTR (a 1 bit with `txinv` 0) low, a clear one high,
// in -1..1 (silence while PTT is off, a short silence before and after). False with `error`
// set on failure.
bool RenderViaDriver(const TransmitPacket& packet, const DriverTxOptions& o,
                     std::vector<float>& out, std::string& error);

// Receives live from `device` through the tty backend until `stop` becomes true, polling every
// 100 ms; calls reach `engine`'s sink. Answers 0, or 1 with `error` set (driver missing, or
// device missing or not permitted).
int RunSerialDevice(CEngine& engine, const std::string& device, const SerialReceiverOptions& o,
                    const std::atomic<bool>& stop, std::string& error);

// --- pieces the above are made of, for tests --------------------------------------------

// One emulated transmission: the modem-control register over time.
struct McrChange {
    double time;
    uint8_t mcr;
};
// Runs `packet` through the driver's transmit side and returns the MCR trace (from the
// packet start until PTT has dropped) and the bit rate used. False with `error` on failure.
bool TraceTransmission(const TransmitPacket& packet, const DriverTxOptions& o,
                       std::vector<McrChange>& trace, std::string& error);

}  // namespace varlo
