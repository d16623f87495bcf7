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

}  // namespace varlo
