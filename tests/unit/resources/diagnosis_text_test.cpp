// Diagnosis lines: every finding has a text in both languages, with its figures put in.
#include "diagnosis_text.h"

#include <gtest/gtest.h>

namespace varlo::res {
namespace {

// Each row sets a finding's code, bit rate, optional figure and sync-word flag, and gives the
// exact English and German text it must produce.
TEST(DiagnosisText, EveryFindingSaysItsFiguresInBothLanguages) {
    const struct {
        DiagnosisCode code;
        // Rows whose text names no rate use 0 here.
        int bitRate;
        // When false, the figure is left out entirely: kCallsDecoded at 1200 with no value reads
        // just "Calls decoded at 1200 bit/s", with no dB part.
        bool hasValue;
        // For dB findings the sign turns into words: kCallsWeak with 4 gives "4 dB above", with -1
        // gives "1 dB below". For clock findings the number is printed with its sign, as in "-2500
        // ppm".
        int value;
        // Only kPreambleNoSync is tested with both settings; true gives the text saying the sync
        // word is not the standard one.
        bool custom;
        const char* english;
        const char* german;
    } cases[] = {
        {DiagnosisCode::kHealthOff, 0, false, 0, false, "Signal measurement is switched off",
         "Die Signalmessung ist ausgeschaltet"},
        {DiagnosisCode::kSerialInput, 0, false, 0, false,
         "Serial receiver: its data carry no sound to measure",
         "Serieller Empfänger: seine Daten enthalten keinen Ton zum Messen"},
        {DiagnosisCode::kNoInput, 0, false, 0, false, "No input: no samples arrive",
         "Kein Eingang: es kommen keine Abtastwerte an"},
        {DiagnosisCode::kNoSignal, 0, false, 0, false, "No signal", "Kein Signal"},
        {DiagnosisCode::kClipping, 1200, false, 0, false, "Input is clipping: lower the volume",
         "Der Eingang ist übersteuert: Lautstärke verringern"},
        {DiagnosisCode::kClippingGain, 1200, false, 0, false, "Input is clipping: lower the gain",
         "Der Eingang ist übersteuert: Verstärkung verringern"},
        {DiagnosisCode::kRateSwitchedOff, 512, false, 0, false,
         "Calls at 512 bit/s, but the 512 decoder is switched off",
         "Rufe mit 512 Bit/s, aber der 512-Decoder ist ausgeschaltet"},
        {DiagnosisCode::kCallsCutPreamble, 1200, true, 9, false,
         "Calls decoded at 1200 bit/s, but the preamble is cut short: the squelch opens too late",
         "Rufe mit 1200 Bit/s dekodiert, aber die Präambel ist verkürzt: die Rauschsperre öffnet "
         "zu spät"},
        {DiagnosisCode::kCallsClockOff, 2400, true, -2500, false,
         "Calls decoded at 2400 bit/s, but the sender's clock is off by -2500 ppm",
         "Rufe mit 2400 Bit/s dekodiert, aber der Takt des Senders weicht um -2500 ppm ab"},
        {DiagnosisCode::kCallsWeak, 1200, true, 4, false,
         "Weak signal: 4 dB above the decoding limit",
         "Schwaches Signal: 4 dB über der Dekodiergrenze"},
        {DiagnosisCode::kCallsWeak, 1200, true, -1, false,
         "Weak signal: 1 dB below the decoding limit",
         "Schwaches Signal: 1 dB unter der Dekodiergrenze"},
        {DiagnosisCode::kCallsInverted, 512, true, 12, false,
         "Calls decoded at 512 bit/s in the other polarity, 12 dB above the decoding limit",
         "Rufe mit 512 Bit/s in umgekehrter Polarität dekodiert, 12 dB über der Dekodiergrenze"},
        {DiagnosisCode::kCallsInverted, 512, false, 0, false,
         "Calls decoded at 512 bit/s in the other polarity",
         "Rufe mit 512 Bit/s in umgekehrter Polarität dekodiert"},
        {DiagnosisCode::kCallsDecoded, 1200, true, 14, false,
         "Calls decoded at 1200 bit/s, 14 dB above the decoding limit",
         "Rufe mit 1200 Bit/s dekodiert, 14 dB über der Dekodiergrenze"},
        {DiagnosisCode::kCallsDecoded, 1200, false, 0, false, "Calls decoded at 1200 bit/s",
         "Rufe mit 1200 Bit/s dekodiert"},
        {DiagnosisCode::kSyncDamaged, 2400, false, 0, false,
         "Sync words at 2400 bit/s, but the codewords are damaged: weak signal or interference",
         "Synchronwörter mit 2400 Bit/s, aber die Codewörter sind beschädigt: schwaches Signal "
         "oder Störungen"},
        {DiagnosisCode::kSyncIdleOnly, 1200, false, 0, false,
         "Sync words at 1200 bit/s, but only idle codewords: no calls were sent",
         "Synchronwörter mit 1200 Bit/s, aber nur Füllwörter: es wurden keine Rufe gesendet"},
        {DiagnosisCode::kPreambleWeak, 1200, true, 2, false,
         "Weak signal: preamble at 1200 bit/s, 2 dB above the decoding limit",
         "Schwaches Signal: Präambel mit 1200 Bit/s, 2 dB über der Dekodiergrenze"},
        {DiagnosisCode::kPreambleWeak, 1200, true, -3, false,
         "Weak signal: preamble at 1200 bit/s, 3 dB below the decoding limit",
         "Schwaches Signal: Präambel mit 1200 Bit/s, 3 dB unter der Dekodiergrenze"},
        {DiagnosisCode::kPreambleClockOff, 512, true, 4000, false,
         "Preamble at 512 bit/s, but no sync word: the sender's clock is off by 4000 ppm",
         "Präambel mit 512 Bit/s, aber kein Synchronwort: der Takt des Senders weicht um 4000 ppm "
         "ab"},
        {DiagnosisCode::kPreambleNoSync, 1200, false, 0, false,
         "Preamble at 1200 bit/s, but no sync word: check the sync word setting",
         "Präambel mit 1200 Bit/s, aber kein Synchronwort: die Einstellung des Synchronworts "
         "prüfen"},
        {DiagnosisCode::kPreambleNoSync, 1200, false, 0, true,
         "Preamble at 1200 bit/s, but no sync word: the sync word setting is not the standard "
         "one, check it",
         "Präambel mit 1200 Bit/s, aber kein Synchronwort: das eingestellte Synchronwort ist "
         "nicht das übliche, bitte prüfen"},
        {DiagnosisCode::kSignalNoPreamble, 0, false, 0, false, "Signal, but no POCSAG preamble",
         "Signal, aber keine POCSAG-Präambel"},
    };
    for (const auto& c : cases) {
        // Names the code in any failure; some codes appear in several rows, so the message alone
        // can point to more than one row.
        SCOPED_TRACE(DiagnosisCodeName(c.code));
        // Fields not set below keep their defaults.
        Diagnosis d;
        d.code = c.code;
        d.bitRate = c.bitRate;
        d.hasValue = c.hasValue;
        d.value = c.value;
        d.customSyncWord = c.custom;
        // Both languages are checked on the same Diagnosis, so a figure must appear the same way
        // in each, as with "2 dB über" against "2 dB above".
        EXPECT_EQ(DiagnosisText(d, Language::kEnglish), c.english);
        EXPECT_EQ(DiagnosisText(d, Language::kGerman), c.german);
    }
}

TEST(DiagnosisText, StatesHaveNamesInBothLanguages) {
    // EXPECT_STREQ compares bytes, so the German names with umlauts must match the encoding of
    // this source file.
    EXPECT_STREQ(DecoderStateText(DecoderState::kSynchronised, Language::kEnglish), "synchronised");
    EXPECT_STREQ(DecoderStateText(DecoderState::kSynchronised, Language::kGerman),
                 "synchronisiert");
    EXPECT_STREQ(DecoderStateText(DecoderState::kPreamble, Language::kGerman), "Präambel");
    EXPECT_STREQ(DecoderStateText(DecoderState::kOff, Language::kEnglish), "off");
}

}  // namespace
}  // namespace varlo::res
