// Picks the text of a diagnosis and puts its figures in.
#include "diagnosis_text.h"

#include <cstdlib>

namespace varlo::res {
namespace {

// The text with each "%d" replaced by the next of `values`.
std::string Fill(int id, Language language, int first, int second = 0) {
    // TextIn never returns null: an id without a row gives an empty text, so the line then comes
    // out empty.
    const std::string text = TextIn(id, language);
    const int values[2] = {first, second};
    std::string out;
    int used = 0;
    // Only the first two "%d" are replaced; a third, a lone '%' at the end, and "%1" or "%s"
    // placeholders are copied as they stand. With 34205 and 1200 twice this gives "Calls at 1200
    // bit/s, but the 1200 decoder is switched off".
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'd' && used < 2) {
            out += std::to_string(values[used++]);
            // Skips the 'd' of the placeholder just filled.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

// Each case passes the figures in the order its text names them, the bit rate first and then dB or
// ppm; texts without "%d" get 0, which is never written.
std::string DiagnosisText(const Diagnosis& d, Language language) {
    const int rate = d.bitRate;
    const int value = d.value;
    // The sign of value picks the "above" or "below" text and only its size is printed: kCallsWeak
    // with -3 gives "Weak signal: 3 dB below the decoding limit".
    const int margin = std::abs(value);
    switch (d.code) {
        case DiagnosisCode::kHealthOff:
            return Fill(34200, language, 0);
        case DiagnosisCode::kSerialInput:
            return Fill(34201, language, 0);
        case DiagnosisCode::kNoInput:
            return Fill(34202, language, 0);
        case DiagnosisCode::kNoSignal:
            return Fill(34203, language, 0);
        case DiagnosisCode::kClipping:
            return Fill(34204, language, 0);
        case DiagnosisCode::kClippingGain:
            return Fill(34223, language, 0);
        case DiagnosisCode::kRateSwitchedOff:
            return Fill(34205, language, rate, rate);
        case DiagnosisCode::kCallsCutPreamble:
            return Fill(34206, language, rate);
        case DiagnosisCode::kCallsClockOff:
            // The clock offset goes in with its sign, so -12 prints as "-12 ppm".
            return Fill(34207, language, rate, value);
        case DiagnosisCode::kCallsWeak:
            return Fill(value >= 0 ? 34208 : 34209, language, margin);
        case DiagnosisCode::kCallsInverted:
            // hasValue picks the text that also gives the dB margin; without it only the rate is
            // shown.
            return d.hasValue ? Fill(34210, language, rate, value) : Fill(34211, language, rate);
        case DiagnosisCode::kCallsDecoded:
            return d.hasValue ? Fill(34212, language, rate, value) : Fill(34213, language, rate);
        case DiagnosisCode::kSyncDamaged:
            return Fill(34214, language, rate);
        case DiagnosisCode::kSyncIdleOnly:
            return Fill(34215, language, rate);
        case DiagnosisCode::kPreambleWeak:
            return Fill(value >= 0 ? 34216 : 34217, language, rate, margin);
        case DiagnosisCode::kPreambleClockOff:
            return Fill(34218, language, rate, value);
        case DiagnosisCode::kPreambleNoSync:
            return Fill(d.customSyncWord ? 34220 : 34219, language, rate);
        case DiagnosisCode::kSignalNoPreamble:
            return Fill(34221, language, 0);
        case DiagnosisCode::kChannelNoPreamble:
            return Fill(34222, language, 0);
    }
    // Reached only for a code value outside the cases above, which gives an empty line.
    return std::string();
}

// The pointer points into the static text table or at a literal, so it stays valid; a state value
// outside the cases gives an empty text.
const char* DecoderStateText(DecoderState state, Language language) {
    switch (state) {
        case DecoderState::kOff:
            return TextIn(kStrStateOff, language);
        case DecoderState::kSearching:
            return TextIn(kStrStateSearching, language);
        case DecoderState::kPreamble:
            return TextIn(kStrStatePreamble, language);
        case DecoderState::kSynchronised:
            return TextIn(kStrStateSynchronised, language);
        case DecoderState::kReceiving:
            return TextIn(kStrStateReceiving, language);
    }
    return "";
}

}  // namespace varlo::res
