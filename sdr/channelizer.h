// The first stage shared by every channel of a stream: a polyphase filter bank splits the
// whole band into bins (about 60 kHz apart, each sampled four times over at about 240 kHz),
// so a channel's own mixing and resampling run at the bin's rate instead of the device's.
// Below 480 kHz the stream is passed through as one bin. Only the bins in use are kept;
// nothing is allocated after the channels are set up.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

namespace varlo {

class Channelizer {
  public:
    static constexpr double kBinSpacing = 60000;  // Hz, at least
    static constexpr int kOversampling = 4;       // bin rate over bin spacing

    // `maxBlock`: the most input samples one Process call gets.
    Channelizer(double sampleRate, size_t maxBlock);
    ~Channelizer();
    Channelizer(const Channelizer&) = delete;
    Channelizer& operator=(const Channelizer&) = delete;

    double BinRate() const { return sampleRate_ / decimation_; }
    double BinSpacing() const { return sampleRate_ / bins_; }
    // The bin nearest an offset from the centre (Hz); `residual` is the offset within it.
    int BinOf(double offsetHz, double& residual) const;
    // Keeps the output of `bin` from now on; returns where Output() finds it.
    int Use(int bin);

    // Filters `n` input samples; each bin in use then holds its new samples.
    void Process(const std::complex<float>* x, size_t n);
    const std::complex<float>* Output(int slot) const { return outputs_[slot].data(); }
    size_t OutputCount() const { return produced_; }

  private:
    struct Bank;
    double sampleRate_;
    int bins_;
    int decimation_;
    std::unique_ptr<Bank> bank_;
    std::vector<int> used_;  // bin of each output slot
    std::vector<std::vector<std::complex<float>>> outputs_;
    std::vector<std::complex<float>> staged_;  // input waiting for a whole step
    std::vector<std::complex<float>> all_;     // one step's output of every bin
    size_t maxOutput_;
    size_t produced_ = 0;
};

}  // namespace varlo
