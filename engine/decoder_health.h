// Decoder health: what each sound decoder hears, as one snapshot of plain figures. The engine
// fills it (CEngine::TakeHealthSnapshot) on its thread; the window, varlo-decode and the
// remote and MQTT outputs read copies. Counters run from the engine's start, so the figures
// of a span are the difference of two snapshots (HealthDelta).
#pragma once

#include <cstdint>

namespace varlo {

enum class DecoderState : uint8_t {
    kOff,           // the rate is switched off (or the second channel is not in use)
    kSearching,     // no preamble, no sync word
    kPreamble,      // the alternating preamble was heard in the last two seconds
    kSynchronised,  // batches are being received (idle codewords)
    kReceiving,     // a call's codewords are being received
};

inline constexpr int kHealthChannels = 2;
inline constexpr int kHealthRates = 3;  // slots 0 = 512, 1 = 1200, 2 = 2400 bit/s

struct RateHealth {
    DecoderState state = DecoderState::kOff;
    int8_t polarity = -1;           // of the last sync word: 0 as sent, 1 inverted, -1 none yet
    bool hasCallSnr = false;        // callSnrDb holds a figure
    bool hasRecentSnr = false;      // recentSnrDb holds a figure
    bool hasClock = false;          // clockPpm holds a figure
    float callSnrDb = 0;            // Eb/N0 of the last reception (sync word to loss of sync)
    float recentSnrDb = 0;          // Eb/N0 of the last few seconds of preamble or batches
    float clockPpm = 0;             // the sender's bit clock against the nominal rate, last
                                    // reception or preamble (+ = fast), against the sample clock
    uint32_t lastPreambleBits = 0;  // preamble heard before the last sync word that began a
                                    // transmission (0 = none)
    // Counters since the engine started.
    uint64_t preambles = 0;     // preambles heard (at a switched-off rate: by its tone)
    uint64_t syncs = 0;         // transmissions begun with a sync word
    uint64_t cutPreambles = 0;  // ... of them with a preamble shorter than a transmitter sends
    uint64_t calls = 0;         // calls decoded
    uint64_t codewords = 0;     // codewords received in batches
    uint64_t corrected = 0;     // ... corrected
    uint64_t rejected = 0;      // ... beyond correction
};

struct LevelHealth {
    // Counters since the engine started.
    uint64_t samples = 0;
    uint64_t clipped = 0;   // samples at or beyond 99 % of full scale
    double sumSquares = 0;  // of the samples in full-scale units
    // The last whole second.
    float rmsDbfs = -120;   // RMS level, dB below full scale
    float peakDbfs = -120;  // peak level
};

struct HealthSnapshot {
    bool enabled = false;  // false when health measurement is off: nothing below is measured
    int channels = 1;      // sound channels in use, 1 or 2
    int demod = 0;         // 0 classic, 1 enhanced demodulator
    LevelHealth level[kHealthChannels];
    RateHealth rate[kHealthChannels][kHealthRates];
};

// The counters of `later` minus those of `earlier` (the span between the two); states,
// polarity, SNR, clock and levels are those of `later`. A level span with samples gets its
// RMS from the difference of the sums.
HealthSnapshot HealthDelta(const HealthSnapshot& later, const HealthSnapshot& earlier);

// Bit rate of a rate slot.
inline constexpr int kHealthRateBits[kHealthRates] = {512, 1200, 2400};

}  // namespace varlo
