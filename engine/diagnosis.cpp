// Diagnosis: the most telling finding among the health figures of a span.
#include "diagnosis.h"

#include <cmath>
#include <cstdlib>

namespace varlo {
namespace {

constexpr float kSilentDbfs = -60;    // RMS below this: no signal
constexpr double kClipShare = 0.001;  // share of samples at full scale that distorts
// Share of an SDR input's IQ samples at full scale. FM rides out clipping on its own channel,
// but a clipping carrier buries weaker ones: with one continuous carrier beside a channel
// 3 dB above its limit, none of the weak channel's calls were lost up to a share of 0.39
// (carrier at 1.05 of full scale), the first at 0.54, half at 0.74 (bench/sdr/iq_clip). The
// diagnosis sees a share of its whole span, so a transmitter on a fifth of the time that
// clips half its samples has to be named too.
constexpr double kSdrClipShare = 0.1;
constexpr float kWeakMarginDb = 6;     // calls this close to the limit are named weak
constexpr float kPreambleWeakDb = 3;   // preambles without sync this close: too weak
constexpr double kDamagedShare = 0.2;  // rejected codewords that make a reception damaged

// Limits per demodulator and rate slot (512, 1200, 2400): the lowest Eb/N0 at which 95 % of
// calls still arrive, as the health meter reads it. Sound: bench/engine/noise_ladder's knees
// (SNR + 10 log10(5512.5 / rate)), classic with its low-pass filter +0.3/+3.4/+8.0 dB,
// enhanced -5.7/-2.1/+0.9 dB. SDR: bench/sdr/iq_knee over 100 calls a point in 0.25 dB
// steps, the meter's reading at the knee.
constexpr float kLimits[3][kHealthRates] = {
    {10.6f, 10.0f, 11.6f},  // classic
    {4.6f, 4.5f, 4.5f},     // enhanced
    {13.4f, 11.8f, 10.1f},  // SDR channel
};

// How far a decoder got: calls before sync words before preambles.
bool Further(const RateHealth& a, const RateHealth& b) {
    if (a.calls != b.calls)
        return a.calls > b.calls;
    if (a.syncs != b.syncs)
        return a.syncs > b.syncs;
    return a.preambles > b.preambles;
}

}  // namespace

float DecodingLimitDb(SourceKind source, int demod, int slot) {
    const int row = source == SourceKind::kSdr ? 2 : demod ? 1 : 0;
    return kLimits[row][slot < 0 ? 0 : slot > 2 ? 2 : slot];
}

Diagnosis Diagnose(const HealthSnapshot& s, const DiagnosisSettings& settings) {
    Diagnosis d;
    d.customSyncWord = settings.customSyncWord;
    if (settings.source == SourceKind::kSerial) {
        d.code = DiagnosisCode::kSerialInput;
        return d;
    }
    if (!s.enabled) {
        d.code = DiagnosisCode::kHealthOff;
        return d;
    }
    const int channels = s.channels == 2 ? 2 : 1;
    // An SDR channel's decoders get bits, not sound: of its levels only the input's clipping
    // is judged.
    const bool sound = settings.source != SourceKind::kSdr;
    uint64_t samples = 0;
    uint64_t clipped = 0;
    float loudest = -120;
    for (int c = 0; c < channels; ++c) {
        samples += s.level[c].samples;
        clipped += s.level[c].clipped;
        if (s.level[c].rmsDbfs > loudest)
            loudest = s.level[c].rmsDbfs;
    }
    if (sound && samples == 0) {
        d.code = DiagnosisCode::kNoInput;
        return d;
    }
    // A span that decoded calls had a signal, however quiet the rest of it was.
    bool anyCalls = false;
    for (int c = 0; c < channels; ++c) {
        for (int r = 0; r < kHealthRates; ++r)
            anyCalls = anyCalls || s.rate[c][r].calls > 0;
    }
    if (sound && loudest < kSilentDbfs && !anyCalls) {
        d.code = DiagnosisCode::kNoSignal;
        return d;
    }
    if (static_cast<double>(clipped) >
        (sound ? kClipShare : kSdrClipShare) * static_cast<double>(samples)) {
        d.code = sound ? DiagnosisCode::kClipping : DiagnosisCode::kClippingGain;
        return d;
    }

    // The decoder (channel, rate) that got furthest, among those switched on.
    int bestC = -1;
    int bestR = -1;
    uint64_t offPreambles = 0;
    int offRate = 0;
    for (int c = 0; c < channels; ++c) {
        for (int r = 0; r < kHealthRates; ++r) {
            const RateHealth& h = s.rate[c][r];
            if (!(settings.rateMask & (1u << r))) {
                if (h.preambles > offPreambles) {
                    offPreambles = h.preambles;
                    offRate = kHealthRateBits[r];
                }
                continue;
            }
            // On an SDR channel every transmission brings its preamble (no squelch cuts it):
            // a sync word alone is the noise of an empty channel.
            if (!sound && h.calls == 0 && h.preambles == 0)
                continue;
            if (bestC < 0 || Further(h, s.rate[bestC][bestR])) {
                bestC = c;
                bestR = r;
            }
        }
    }
    const RateHealth* best = bestC >= 0 ? &s.rate[bestC][bestR] : nullptr;
    if (offPreambles > 0 && (best == nullptr || best->calls == 0)) {
        d.code = DiagnosisCode::kRateSwitchedOff;
        d.bitRate = offRate;
        return d;
    }
    if (best == nullptr || (best->calls == 0 && best->syncs == 0 && best->preambles == 0)) {
        d.code = sound ? DiagnosisCode::kSignalNoPreamble : DiagnosisCode::kChannelNoPreamble;
        return d;
    }
    const RateHealth& h = *best;
    d.bitRate = kHealthRateBits[bestR];
    d.channel = bestC;
    const float limit = DecodingLimitDb(settings.source, s.demod, bestR);
    const bool clockOff = h.hasClock && std::fabs(h.clockPpm) > kClockWarnPpm;
    if (h.calls > 0) {
        if (h.hasCallSnr || h.hasRecentSnr) {
            d.hasValue = true;
            d.value =
                static_cast<int>(std::lround((h.hasCallSnr ? h.callSnrDb : h.recentSnrDb) - limit));
        }
        // A weak signal breaks up the preamble too, so a short one is only named when the
        // signal is strong.
        if (d.hasValue && d.value < kWeakMarginDb) {
            d.code = DiagnosisCode::kCallsWeak;
        } else if (clockOff) {
            d.code = DiagnosisCode::kCallsClockOff;
            d.hasValue = true;
            d.value = static_cast<int>(std::lround(h.clockPpm));
        } else if (h.syncs > 0 && 2 * h.cutPreambles > h.syncs) {
            d.code = DiagnosisCode::kCallsCutPreamble;
        } else if (h.polarity == 1) {
            d.code = DiagnosisCode::kCallsInverted;
        } else {
            d.code = DiagnosisCode::kCallsDecoded;
        }
        return d;
    }
    if (h.syncs > 0) {
        const bool damaged =
            h.codewords > 0 &&
            static_cast<double>(h.rejected) > kDamagedShare * static_cast<double>(h.codewords);
        d.code = damaged ? DiagnosisCode::kSyncDamaged : DiagnosisCode::kSyncIdleOnly;
        return d;
    }
    if (h.hasRecentSnr && h.recentSnrDb - limit < kPreambleWeakDb) {
        d.code = DiagnosisCode::kPreambleWeak;
        d.hasValue = true;
        d.value = static_cast<int>(std::lround(h.recentSnrDb - limit));
    } else if (clockOff) {
        d.code = DiagnosisCode::kPreambleClockOff;
        d.hasValue = true;
        d.value = static_cast<int>(std::lround(h.clockPpm));
    } else {
        d.code = DiagnosisCode::kPreambleNoSync;
    }
    return d;
}

const char* DiagnosisCodeName(DiagnosisCode code) {
    switch (code) {
        case DiagnosisCode::kHealthOff:
            return "health_off";
        case DiagnosisCode::kSerialInput:
            return "serial_input";
        case DiagnosisCode::kNoInput:
            return "no_input";
        case DiagnosisCode::kNoSignal:
            return "no_signal";
        case DiagnosisCode::kClipping:
            return "clipping";
        case DiagnosisCode::kClippingGain:
            return "clipping_gain";
        case DiagnosisCode::kRateSwitchedOff:
            return "rate_switched_off";
        case DiagnosisCode::kCallsCutPreamble:
            return "calls_cut_preamble";
        case DiagnosisCode::kCallsClockOff:
            return "calls_clock_off";
        case DiagnosisCode::kCallsWeak:
            return "calls_weak";
        case DiagnosisCode::kCallsInverted:
            return "calls_inverted";
        case DiagnosisCode::kCallsDecoded:
            return "calls_decoded";
        case DiagnosisCode::kSyncDamaged:
            return "sync_damaged";
        case DiagnosisCode::kSyncIdleOnly:
            return "sync_idle_only";
        case DiagnosisCode::kPreambleWeak:
            return "preamble_weak";
        case DiagnosisCode::kPreambleClockOff:
            return "preamble_clock_off";
        case DiagnosisCode::kPreambleNoSync:
            return "preamble_no_sync";
        case DiagnosisCode::kSignalNoPreamble:
            return "signal_no_preamble";
        case DiagnosisCode::kChannelNoPreamble:
            return "channel_no_preamble";
    }
    return "unknown";
}

const char* DecoderStateName(DecoderState state) {
    switch (state) {
        case DecoderState::kOff:
            return "off";
        case DecoderState::kSearching:
            return "searching";
        case DecoderState::kPreamble:
            return "preamble";
        case DecoderState::kSynchronised:
            return "synchronised";
        case DecoderState::kReceiving:
            return "receiving";
    }
    return "unknown";
}

}  // namespace varlo
