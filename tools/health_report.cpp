// Text and JSON forms of the decoder health. Field names and order of the JSON object:
//   {"diagnosis":{"code":..,"text":..,"rate":..,"value":..},
//    "channels":[{"channel":1,"rms_dbfs":..,"peak_dbfs":..,"samples":..,"clipped":..,
//      "rates":[{"rate":512,"state":..,"polarity":..,"preambles":..,"transmissions":..,
//        "cut_preambles":..,"calls":..,"codewords":..,"corrected":..,"rejected":..
//        [,"snr_call_db":..,"snr_recent_db":..,"clock_ppm":..]}, ...]}, ...]}
#include "health_report.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "diagnosis_text.h"

namespace varlo {
namespace {

// The format attribute lets the compiler check the arguments against the format; output longer
// than 255 bytes is cut off, so each call formats only a short piece.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Any negative value means no polarity was found, 0 means as sent and a positive value means
// inverted.
const char* PolarityName(int8_t polarity) {
    return polarity < 0 ? "none" : polarity == 0 ? "as sent" : "inverted";
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += Printf("\\u%04x", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A figure that is missing is written as the JSON literal null, not as a number.
std::string Figure(bool has, float value, const char* format) {
    return has ? Printf(format, static_cast<double>(value)) : std::string("null");
}

// The text is in the chosen language, while the code is the fixed name from DiagnosisCodeName;
// "value" is null when hasValue is false.
std::string DiagnosisJson(const Diagnosis& d, const HealthReportOptions& o) {
    return "{\"code\":\"" + std::string(DiagnosisCodeName(d.code)) +
           "\",\"text\":" + JsonString(res::DiagnosisText(d, o.language)) +
           Printf(",\"rate\":%d,\"value\":", d.bitRate) +
           (d.hasValue ? std::to_string(d.value) : std::string("null")) + "}";
}

// The "rates" array of sound channel `c`.
std::string RatesJson(const HealthSnapshot& h, int c, const HealthReportOptions& o) {
    std::string s = "\"rates\":[";
    // There is one object per rate index, with a comma before each but the first.
    for (int r = 0; r < kHealthRates; ++r) {
        const RateHealth& x = h.rate[c][r];
        s += Printf("%s{\"rate\":%d,\"state\":\"%s\",\"polarity\":\"%s\"", r ? "," : "",
                    kHealthRateBits[r], DecoderStateName(x.state), PolarityName(x.polarity));
        s += Printf(",\"preambles\":%" PRIu64 ",\"transmissions\":%" PRIu64
                    ",\"cut_preambles\":%" PRIu64 ",\"calls\":%" PRIu64 ",\"codewords\":%" PRIu64
                    ",\"corrected\":%" PRIu64 ",\"rejected\":%" PRIu64,
                    x.preambles, x.syncs, x.cutPreambles, x.calls, x.codewords, x.corrected,
                    x.rejected);
        // With stats on, the three extra fields are always present, each possibly null.
        if (o.stats) {
            s += ",\"snr_call_db\":" + Figure(x.hasCallSnr, x.callSnrDb, "%.1f") +
                 ",\"snr_recent_db\":" + Figure(x.hasRecentSnr, x.recentSnrDb, "%.1f") +
                 ",\"clock_ppm\":" + Figure(x.hasClock, x.clockPpm, "%.0f");
        }
        s += "}";
    }
    return s + "]";
}

std::string Json(const HealthSnapshot& h, const Diagnosis& d, const HealthReportOptions& o) {
    std::string s = "{\"diagnosis\":" + DiagnosisJson(d, o) + ",\"channels\":[";
    // The loop is bounded both by the snapshot's channel count and by kHealthChannels, so the
    // level and rate arrays are never read past their size.
    for (int c = 0; c < h.channels && c < kHealthChannels; ++c) {
        const LevelHealth& l = h.level[c];
        s += Printf("%s{\"channel\":%d,\"rms_dbfs\":%.1f,\"peak_dbfs\":%.1f,\"samples\":%" PRIu64
                    ",\"clipped\":%" PRIu64 ",",
                    c ? "," : "", c + 1, static_cast<double>(l.rmsDbfs),
                    static_cast<double>(l.peakDbfs), l.samples, l.clipped);
        s += RatesJson(h, c, o) + "}";
    }
    // The object ends in "\n", so a stream of reports is one JSON object per line.
    return s + "]}\n";
}

std::string RateLine(const RateHealth& x, int rate, const HealthReportOptions& o) {
    std::string s = Printf("  %d bit/s: %s", rate, DecoderStateName(x.state));
    // The polarity is left out when none was found, and the short-preamble count appears only when
    // it is above zero.
    if (x.polarity >= 0)
        s += Printf(", polarity %s", PolarityName(x.polarity));
    s += Printf(", preambles %" PRIu64 ", transmissions %" PRIu64, x.preambles, x.syncs);
    if (x.cutPreambles > 0)
        s += Printf(" (%" PRIu64 " with a short preamble)", x.cutPreambles);
    s += Printf(", calls %" PRIu64 ", codewords %" PRIu64 " (%" PRIu64 " corrected, %" PRIu64
                " rejected)",
                x.calls, x.codewords, x.corrected, x.rejected);
    if (o.stats) {
        // A missing figure prints as "-".
        s += ", Eb/N0 last call " + (x.hasCallSnr ? Printf("%.1f dB", x.callSnrDb) : "-") +
             ", last seconds " + (x.hasRecentSnr ? Printf("%.1f dB", x.recentSnrDb) : "-") +
             ", clock " + (x.hasClock ? Printf("%+.0f ppm", x.clockPpm) : "-");
    }
    return s + "\n";
}

}  // namespace

std::string FormatHealthReport(const HealthSnapshot& h, const Diagnosis& d,
                               const HealthReportOptions& o) {
    // JSON output ignores compact and always carries every rate.
    if (o.json)
        return Json(h, d, o);
    std::string s = res::TextIn(res::kStrDiagnosis, o.language);
    s += ": " + res::DiagnosisText(d, o.language) + "\n";
    for (int c = 0; c < h.channels && c < kHealthChannels; ++c) {
        const LevelHealth& l = h.level[c];
        s += Printf("Channel %d: level %.1f dBFS RMS, peak %.1f dBFS, clipped %" PRIu64
                    " of %" PRIu64 " samples\n",
                    c + 1, static_cast<double>(l.rmsDbfs), static_cast<double>(l.peakDbfs),
                    l.clipped, l.samples);
        // In compact mode without stats, each channel gets only its level line; stats turn the
        // rate lines back on.
        if (o.compact && !o.stats)
            continue;
        for (int r = 0; r < kHealthRates; ++r)
            s += RateLine(h.rate[c][r], kHealthRateBits[r], o);
    }
    return s;
}

std::string FormatSdrChannelReport(const SdrChannelHealth& channel, const HealthSnapshot& h,
                                   const Diagnosis& d, const HealthReportOptions& o) {
    // The ppm is offset over frequency times 1e6, so 1200 Hz at 160 MHz gives 7.5 ppm; it is
    // computed every time but written only when a carrier was found.
    const double ppm = channel.carrierHz / channel.frequency * 1e6;
    if (o.json) {
        std::string s = "{\"sdr_channel\":" + JsonString(channel.label) +
                        Printf(",\"frequency_hz\":%.0f,\"carrier_offset_hz\":", channel.frequency);
        s += channel.carrierFound ? Printf("%.0f,\"carrier_ppm\":%.1f", channel.carrierHz, ppm)
                                  : std::string("null,\"carrier_ppm\":null");
        // An SDR decoder's snapshot is read as channel 0 only, and its level figures are not
        // included in the object.
        return s + ",\"diagnosis\":" + DiagnosisJson(d, o) + "," + RatesJson(h, 0, o) + "}\n";
    }
    std::string s = res::TextIn(res::kStrDiagnosis, o.language);
    s += " " + channel.label + ": " + res::DiagnosisText(d, o.language) + "\n";
    s += Printf("Channel %s (%.6f MHz): ", channel.label.c_str(), channel.frequency / 1e6);
    s += channel.carrierFound
             ? Printf("carrier %+.0f Hz (%+.1f ppm) from the frequency\n", channel.carrierHz, ppm)
             : std::string("no carrier found\n");
    // This follows the same compact rule as FormatHealthReport: the diagnosis and carrier lines
    // alone unless stats are on.
    if (o.compact && !o.stats)
        return s;
    for (int r = 0; r < kHealthRates; ++r)
        s += RateLine(h.rate[0][r], kHealthRateBits[r], o);
    return s;
}

}  // namespace varlo
