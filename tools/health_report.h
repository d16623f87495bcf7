// The decoder health as varlo-decode prints it: the diagnosis line and the figures per
// channel and rate, as text lines or as one JSON object. Pure formatting.
#pragma once

#include <string>

#include "decoder_health.h"
#include "diagnosis.h"
#include "resource_texts.h"

namespace varlo {

struct HealthReportOptions {
    bool json = false;
    bool stats = false;    // add the Eb/N0 and clock figures
    bool compact = false;  // text: the diagnosis and one line of figures (live reports)
    res::Language language = res::Language::kEnglish;
};

// Text: "Diagnosis: ..." and the figures, each line ending in "\n". JSON: one object and
// "\n".
std::string FormatHealthReport(const HealthSnapshot& health, const Diagnosis& diagnosis,
                               const HealthReportOptions& options);

// An SDR channel: its label and frequency (Hz), and the carrier offset the receiver follows
// (Hz from the frequency, with any stored ppm correction applied).
struct SdrChannelHealth {
    std::string label;
    double frequency = 0;
    bool carrierFound = false;
    double carrierHz = 0;
};

// The report of one SDR channel, from its decoder's health: text ("Diagnosis LABEL: ...",
// the carrier, the figures per rate) or one JSON object per line.
std::string FormatSdrChannelReport(const SdrChannelHealth& channel, const HealthSnapshot& health,
                                   const Diagnosis& diagnosis, const HealthReportOptions& options);

}  // namespace varlo
