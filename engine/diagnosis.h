// The answer to "why does nothing decode?": one finding chosen from the health figures of a
// span and the decoder settings. Pure; the texts that say it in English and German live with
// the resource texts (DiagnosisText). Called by the window and varlo-decode on their thread.
#pragma once

#include <cstdint>

#include "decoder_health.h"

namespace varlo {

enum class SourceKind : uint8_t { kRecording, kSoundCard, kSdr, kSerial };

struct DiagnosisSettings {
    uint8_t rateMask = 7;         // rate slots switched on (bit 0 = 512 ... bit 2 = 2400)
    bool customSyncWord = false;  // the sync word is not the standard one
    SourceKind source = SourceKind::kRecording;
};

// The findings, most urgent first where several hold. Values stored in JSON output by
// name (DiagnosisCodeName), so the order may change, the names may not.
enum class DiagnosisCode : uint8_t {
    kHealthOff,          // measurement switched off
    kSerialInput,        // the serial receiver's bits carry no sound to measure
    kNoInput,            // no samples came in
    kNoSignal,           // the input is silent
    kClipping,           // too many samples at full scale
    kClippingGain,       // an SDR input: too many IQ samples at full scale
    kRateSwitchedOff,    // preambles at `bitRate`, whose decoder is off, and no calls
    kCallsWeak,          // calls decoded, `value` dB above (or below) the decoding limit
    kCallsClockOff,      // calls decoded, sender's clock `value` ppm off
    kCallsCutPreamble,   // calls decoded, but the squelch cuts most preambles short
    kCallsInverted,      // calls decoded in the other polarity; `value` dB margin
    kCallsDecoded,       // calls decoded; `value` dB margin
    kSyncDamaged,        // sync words, but the codewords are beyond correction
    kSyncIdleOnly,       // sync words and idle codewords only: nothing to decode
    kPreambleWeak,       // preambles, no sync word, `value` dB above or below the limit
    kPreambleClockOff,   // preambles, no sync word, sender's clock `value` ppm off
    kPreambleNoSync,     // preambles, no sync word: the sync word setting
    kSignalNoPreamble,   // sound, but no POCSAG preamble at any rate
    kChannelNoPreamble,  // an SDR channel: no POCSAG preamble on its frequency
};

struct Diagnosis {
    DiagnosisCode code = DiagnosisCode::kNoInput;
    int bitRate = 0;        // the rate the finding is about (0 = none)
    int channel = 0;        // 0 or 1
    bool hasValue = false;  // `value` is measured (a margin in dB, or ppm)
    int value = 0;
    bool customSyncWord = false;  // the settings' sync word is not the standard one
};

// The Eb/N0 in dB below which calls are lost at a rate slot: on a sound input by its
// demodulator (`demod` 0 classic, 1 enhanced), on an SDR channel by the receiver's FSK
// demodulator, whatever `demod` says.
float DecodingLimitDb(SourceKind source, int demod, int slot);

// Clock offsets beyond this many ppm are named.
inline constexpr int kClockWarnPpm = 1000;

Diagnosis Diagnose(const HealthSnapshot& span, const DiagnosisSettings& settings);

// Stable name of a finding ("no_signal", "calls_decoded", ...), for JSON.
const char* DiagnosisCodeName(DiagnosisCode code);

// Stable name of a decoder state ("off", "searching", "preamble", "synchronised",
// "receiving"), for JSON.
const char* DecoderStateName(DecoderState state);

}  // namespace varlo
