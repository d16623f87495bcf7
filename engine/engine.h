// The decoding engine: six sound decoders (two channels x three bit rates), the shared
// receive polarity, the message assembler and its counters, and the character table.
// Owned by the document (or a command-line tool); every call runs on one thread.
//
// Decoded calls leave through a MessageSink; the engine never knows where they go.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "character_table.h"
#include "codeword_block.h"
#include "decoder_health.h"
#include "health_meter.h"
#include "msg.h"
#include "rate_decoder.h"
#include "signal_tap.h"
#include "soft_decoder.h"

namespace varlo {

class MessageSink {
  public:
    virtual ~MessageSink() = default;
    // Takes the record by reference; the sink stamps and copies it.
    virtual void AddMessage(CMsg& msg) = 0;
    // Called after every assembled block, also when it produced no record.
    virtual void UpdateAllViews() = 0;
};

class CEngine {
  public:
    static constexpr int kSampleRate = 11025;
    static constexpr int kBufferBytes = 2048;
    static constexpr int kSoundBlockLimit = 2048;  // codewords a sound decoder keeps
    static constexpr int kRates[3] = {512, 1200, 2400};

    // Fetches the serial receiver's block (the driver's code-8 answer); false = nothing.
    using DriverFetch = std::function<bool(CodewordBlock&)>;

    explicit CEngine(MessageSink* sink = nullptr);

    void SetSink(MessageSink* sink) { sink_ = sink; }
    void SetDriverFetch(DriverFetch fetch) { driverFetch_ = std::move(fetch); }

    // --- Demodulator -----------------------------------------------------------------
    // One 2048-byte capture buffer: 1024 16-bit or 2048 8-bit samples, interleaved
    // left/right when `channels` is 1.
    void DemodulateBuffer(const uint8_t* buffer);
    // `count` 16-bit samples (interleaved when `channels` is 1); for tools and tests that do
    // not work in capture-buffer units. Same result as the equivalent capture buffers.
    void DemodulateSamples(const int16_t* samples, size_t count);
    int Slice(int32_t value, int index);
    void FilterSample(RateDecoder& decoder, const int8_t* coefficients, int16_t x);
    void TrackClock(RateDecoder& decoder, uint8_t bit);
    bool IsCarrierDetected() const;

    // --- Health (engine_health.cpp) ---------------------------------------------------
    // What the decoders hear, measured while `healthEnabled` (on by default).
    void TakeHealthSnapshot(HealthSnapshot& out) const;

    // A display's tap on the input samples and the decoders' bit clocks; null (the default)
    // detaches it. The tap only reads: decoding is the same with and without it.
    void SetSignalTap(SignalTap* tap) { tap_ = tap; }
    SignalTap* Tap() const { return tap_; }

    // After a settings change: quality to -30 and peak levels to 0.
    void ResetQualityAndPeaks();
    // rxbitrate 0..3 -> rateMask 4, 2, 1, 7.
    static uint8_t RateMaskFromRxBitRate(int rxbitrate);

    // --- Frame synchroniser ----------------------------------------------------------
    void ShiftBit(RateDecoder& decoder, uint8_t bit);

    // Assembles every decoder block that still holds codewords (at the end of an input,
    // where no noise follows to end synchronisation).
    void Flush();

    // One soft bit of channel 0's decoder for `rateSlot`, from a demodulator outside the
    // engine (the SDR path): the same sync search, soft codeword decoding and assembly as
    // the enhanced demodulator's. `llr` > 0 means 1, its magnitude how sure.
    void ShiftSoftBit(int rateSlot, float llr);
    // Input that arrives as bits has no samples to time it: the demodulator outside says how
    // many sound samples' time (at kSampleRate) its bits so far took, for the health meter.
    void AdvanceBitClock(uint64_t samples) { health_.Advance(0, samples); }
    // The tone magnitudes of the bit the next ShiftSoftBit of `rateSlot` brings (see
    // SoftBitSink::SoftBit), for the health meter's Eb/N0.
    void SoftBitTones(int rateSlot, float upper, float lower) {
        if (healthEnabled)
            health_.BitTones(0, rateSlot, upper, lower);
    }
    // The level of the channel whose bits come from outside, for the health meter (see
    // HealthMeter::OutsideLevel).
    void OutsideLevel(double sumSquares, double peakSquare, uint64_t samples, uint64_t clipped,
                      double perSecond) {
        if (healthEnabled)
            health_.OutsideLevel(0, sumSquares, peakSquare, samples, clipped, perSecond);
    }

    // --- Message assembler -----------------------------------------------------------
    // With a decoder: its block; without: the serial receiver's block fetched first.
    void AssembleBlock(RateDecoder* decoder);
    // Same as AssembleBlock on an arbitrary block with the given source (0 COM, 1/2 sound).
    void AssembleCodewords(CodewordBlock& block, uint32_t source);
    int DecodeNumeric(CodewordBlock& block, int position, int available, std::string& text,
                      int& flag);
    int DecodeAlpha(CodewordBlock& block, int position, int available, std::string& text,
                    int offset);

    RateDecoder& Decoder(int channel, int rateSlot) { return decoders_[channel][rateSlot]; }
    const RateDecoder& Decoder(int channel, int rateSlot) const {
        return decoders_[channel][rateSlot];
    }

    // --- State (named as the settings and fields they mirror) ------------------------
    int32_t peakLevel[2] = {0, 0};
    int32_t slicerThreshold = 1024;
    uint8_t slicerMemory[2] = {0, 0};
    uint8_t rateMask = 7;
    uint8_t firEnabled = 1;
    uint8_t demod = 0;  // 0 classic (slicer and clock nudges), 1 enhanced (soft decisions)
    uint8_t correctionLimit = 2;
    uint8_t polarity = 0;
    uint32_t syncword = kDefaultSyncWord;
    int channels = 0;         // 0 one channel, 1 two channels (interleaved)
    int eightBitSamples = 0;  // 1 when capture buffers hold 8-bit samples
    bool capturing = false;
    int usesndcrd = 0;
    int fct[4] = {3, 3, 3, 3};
    int skyper = 0;
    int type = 3;
    // Non-zero: the source every sound decoder's calls carry (an SDR channel's engine).
    uint32_t soleSource = 0;
    uint32_t receivedCount = 0;
    uint32_t incorrectCount = 0;
    bool healthEnabled = true;
    CharacterTable characterTable;

    // Whether the decoder runs under the current `rateMask` and `channels`.
    bool IsRunning(int channel, int rateSlot) const {
        return (rateMask & (1u << rateSlot)) != 0 && (channel == 0 || channels == 1);
    }

  private:
    void ProcessSample(int channel, int32_t x);
    // The enhanced path (enhanced_demodulator.cpp).
    void SoftSample(int channel, int32_t x);
    void SoftBoundary(const SoftChannel& channel, SoftDecoder& soft, RateDecoder& decoder);
    bool FasterRateHolds(const RateDecoder& decoder) const;
    void SoftShiftBit(RateDecoder& decoder, SoftDecoder& soft, float llr, double age,
                      const float* bins);
    bool AnyDecoderSynchronised() const;
    // Ends the reception of every decoder that stopped running since the last call: its
    // block is assembled and it searches again when it runs next.
    void RetireStoppedDecoders();
    // Health measured per buffer: the levels, and the preamble tones of switched-off rates,
    // of `count` interleaved samples; `first` is the index of channel 0's first sample.
    void MeasureHealthBuffer(const int16_t* samples, size_t count, size_t first);
    // Hands the buffer's levels (peakLevel) to the health meter.
    void EndHealthBuffer();
    // Lets the health meter read the enhanced demodulator's running sums while it runs.
    void ShareHealthSums();

    MessageSink* sink_;
    DriverFetch driverFetch_;
    RateDecoder decoders_[2][3];
    SoftChannel softChannels_[2];
    SoftDecoder soft_[2][3];
    HealthMeter health_;
    SignalTap* tap_ = nullptr;
    uint8_t running_[2] = {0, 0};  // rate slots that ran at the last sample, per channel
    CodewordBlock serialBlock_;
    std::string text_;   // work text of the assembler, reused between calls
    std::string trial_;  // trial text of the Auto type decision
};

// FIR coefficients c0..c7 (outermost pair first) per rate slot 0 = 512, 1 = 1200, 2 = 2400.
extern const int8_t kFirCoefficients[3][8];

}  // namespace varlo
