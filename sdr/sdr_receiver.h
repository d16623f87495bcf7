// The receiver of an SDR stream: up to eight pager channels anywhere in the tuned band,
// each mixed down, filtered and resampled on its own (liquid-dsp) and demodulated with soft
// decisions, and an automatic frequency correction shared by the device: a tuner's error
// moves every channel alike, so whichever channel carries a signal measures it for all, and
// each channel then follows its own carrier while it is there.
// Pure DSP: complex float samples in, soft bits out through one SoftBitSink per channel.
// One thread (the caller's); buffers are made with the receiver, nothing is allocated later.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fsk_demod.h"

namespace varlo {

struct SdrReceiverConfig {
    double sampleRate = 0;            // of the input, samples per second
    double center = 0;                // tuned frequency, Hz
    std::vector<double> frequencies;  // channels, Hz
    double ppm = 0;                   // the device's known error, corrected before any search
    bool afc = true;                  // search for the remaining error
    double searchPpm = 30;            // ... within +/- this, narrowed for close channels
    uint8_t rateMask = 7;             // bit 0 512, bit 1 1200, bit 2 2400
    bool levels = true;               // measure the channels' levels and the input's clipping
};

// What the frequency correction has measured: the device's error as a ppm correction
// (stored ppm included) and in Hz at the tuned frequency, and the channel that measured it.
struct SdrFrequencyError {
    bool measured = false;
    double ppm = 0;
    double hz = 0;
    int channel = -1;
};

// A channel's level over a stretch of input: its power and peak power in the input's
// full-scale units (a carrier at full scale is 1), and the input samples of the stretch and
// how many of them clipped (I or Q at 99 % of full scale or beyond).
struct SdrChannelLevel {
    double meanSquare = 0;
    double peakSquare = 0;
    uint64_t samples = 0;
    uint64_t clipped = 0;
};

class Channelizer;
class DemodTap;

class SdrReceiver {
  public:
    static constexpr int kMaxChannels = 8;
    static constexpr double kWideRate = 60000;        // per channel, for the search
    static constexpr double kNarrowRate = 20000;      // per channel, for the demodulator
    static constexpr double kSignalHalfWidth = 7000;  // a channel's signal and filter edge
    static constexpr size_t kBlock = 8192;            // input samples handled at a time

    // Empty when the configuration is usable, else the reason: no channel, too many, a
    // sample rate the channels do not fit, a channel outside the tuned band, two channels
    // on one frequency.
    static std::string Check(const SdrReceiverConfig& config);
    // The search range in ppm after narrowing: channels closer than twice the range would
    // take each other's signals.
    static double SearchPpm(const SdrReceiverConfig& config);

    // `sinks` has one entry per frequency; they must outlive the receiver. The
    // configuration must pass Check.
    SdrReceiver(const SdrReceiverConfig& config, const std::vector<SoftBitSink*>& sinks);
    ~SdrReceiver();
    SdrReceiver(const SdrReceiver&) = delete;
    SdrReceiver& operator=(const SdrReceiver&) = delete;

    void Process(const std::complex<float>* x, size_t n);

    SdrFrequencyError FrequencyError() const;
    // The carrier offset each channel follows now, Hz from its nominal frequency (with
    // the stored ppm applied).
    double ChannelOffset(int channel) const;
    // Channel `channel`'s level since the last call (or the start); the next starts afresh.
    // Nothing is measured without `levels` in the configuration.
    SdrChannelLevel TakeLevel(int channel);
    // Whether channel `channel` follows a carrier it found (its offset is a measurement).
    bool ChannelHasCarrier(int channel) const;
    const SdrReceiverConfig& Config() const { return config_; }
    // Sends channel `channel`'s signal and bit clocks to `tap`, attached at kNarrowRate (null,
    // or a channel out of range, detaches it); one channel is tapped at a time.
    void SetTap(int channel, DemodTap* tap);

  private:
    struct Channel;
    void ProcessBlock(const std::complex<float>* x, size_t n);
    void TakeEstimate(int index, double carrier);
    void Retune(Channel& channel, double offset);
    // Where the next estimate is looked for: near the carrier being followed, near where
    // the device's measured error puts it, or anywhere in the search range.
    void SetSearchRange(Channel& channel);

    SdrReceiverConfig config_;
    double searchPpm_;
    std::unique_ptr<Channelizer> channelizer_;  // the first stage, shared
    std::vector<std::unique_ptr<Channel>> channels_;
    int64_t taken_ = 0;  // input samples so far
    bool measured_ = false;
    double errorPpm_ = 0;  // measured, beyond the stored ppm
    int measuredBy_ = -1;
    double levelScale_ = 1;  // the channel filter's power gain, undone
};

}  // namespace varlo
