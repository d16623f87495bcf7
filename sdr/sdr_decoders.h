// The decoding side of an SDR device: the receiver with one engine per channel, each engine
// set up like the program's own (mode, rates, function bits, correction, sync word,
// character table) and giving its calls the channel's source. Calls go to one MessageSink.
// Plain C++; on the thread that feeds the samples (the engines' thread).
#pragma once

#include <complex>
#include <memory>
#include <vector>

#include "engine.h"
#include "engine_bit_sink.h"
#include "sdr_receiver.h"

namespace varlo {

class SdrDecoders {
  public:
    // `config` must pass SdrReceiver::Check. `settings` is copied, not kept.
    SdrDecoders(const SdrReceiverConfig& config, const CEngine& settings, MessageSink* sink);

    void Process(const std::complex<float>* x, size_t n);
    // At the end of the input: every call still held is assembled.
    void Flush();
    uint32_t ReceivedCount() const;
    uint32_t IncorrectCount() const;
    SdrReceiver& Receiver() { return *receiver_; }
    const SdrReceiver& Receiver() const { return *receiver_; }
    // The engine that decodes channel `c`: its health snapshot is the channel's.
    const CEngine& Engine(size_t c) const { return *engines_[c]; }

  private:
    std::vector<std::unique_ptr<CEngine>> engines_;
    std::vector<std::unique_ptr<EngineBitSink>> sinks_;
    std::unique_ptr<SdrReceiver> receiver_;
    double sampleRate_ = 0;
    double clock_ = 0;  // input time in sound samples not yet handed to the engines
};

}  // namespace varlo
