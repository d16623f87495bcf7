// varlo-decode --diagnose: the health reporter of the run, set up from its options.
#include <cstdio>
#include <cstdlib>

#include "decode_session.h"
#include "health_report.h"
#include "health_reporter.h"
#include "sdr_decoders.h"
#include "tamsa_doc.h"

namespace varlo {
namespace {

// The language of the messages: LC_ALL, LC_MESSAGES, LANG, as the C library reads them.
res::Language MessageLanguage() {
    // The variables are tried in the C library's order of precedence, and the first one that is
    // set and not empty decides; for example, an empty LC_ALL is passed over, so LC_MESSAGES or
    // LANG then chooses.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return res::LanguageFromLocaleName(value);
    }
    // With none of the three set, the messages stay in English.
    return res::Language::kEnglish;
}

}  // namespace

void DecodeSession::StartHealthReports(bool live) {
    const CEngine& engine = doc_->Engine();
    DiagnosisSettings settings;
    settings.rateMask = engine.rateMask;
    // Any sync word other than the default sets the flag; only equality with kDefaultSyncWord
    // counts.
    settings.customSyncWord = engine.syncword != kDefaultSyncWord;
    // A serial device or --via-serial wins over a sound card when both are given; with neither,
    // the source keeps the default from DiagnosisSettings.
    if (!options_.serialDevice.empty() || options_.viaSerial) {
        settings.source = SourceKind::kSerial;
    } else if (!options_.alsa.empty()) {
        settings.source = SourceKind::kSoundCard;
    }
    HealthReportOptions report;
    report.json = options_.json;
    report.stats = options_.stats;
    // Live reports use the compact text form, which FormatHealthReport applies only when stats are
    // off.
    report.compact = live;
    report.language = MessageLanguage();
    health_ = std::make_unique<HealthReporter>(engine, settings, report);
    // healthLive_ makes ServeEvents pump the Qt event loop, on which the periodic reports run;
    // only a live reporter is started.
    healthLive_ = live;
    if (live)
        health_->StartPeriodic();
}

std::vector<std::unique_ptr<HealthReporter>> DecodeSession::SdrHealthReporters(
    const SdrDecoders& decoders, bool live) {
    std::vector<std::unique_ptr<HealthReporter>> reporters;
    // Without --diagnose the vector is empty and no SDR channel gets a reporter.
    if (!options_.diagnose)
        return reporters;
    HealthReportOptions report;
    report.json = options_.json;
    report.stats = options_.stats;
    report.compact = live;
    report.language = MessageLanguage();
    // There is one reporter per configured frequency, and index c selects decoders.Engine(c), the
    // label and the receiver's channel offset alike.
    for (size_t c = 0; c < options_.sdr.frequencies.size(); ++c) {
        const CEngine& engine = decoders.Engine(c);
        DiagnosisSettings settings;
        settings.rateMask = engine.rateMask;
        settings.customSyncWord = engine.syncword != kDefaultSyncWord;
        settings.source = SourceKind::kSdr;
        SdrChannelHealth channel;
        channel.label = SdrChannelLabel(c);
        channel.frequency = options_.sdr.frequencies[c];
        // The carrier as the receiver follows it when the report is written.
        const SdrReceiver* receiver = &decoders.Receiver();
        // The lambda is mutable because it writes the carrier fields into its own copy of channel
        // on each call before formatting.
        auto format = [channel, receiver, c](const HealthSnapshot& health, const Diagnosis& d,
                                             const HealthReportOptions& o) mutable {
            channel.carrierFound = receiver->FrequencyError().measured;
            channel.carrierHz = receiver->ChannelOffset(static_cast<int>(c));
            return FormatSdrChannelReport(channel, health, d, o);
        };
        reporters.push_back(
            std::make_unique<HealthReporter>(engine, settings, report, std::move(format)));
        if (live) {
            healthLive_ = true;  // the reports run on the event loop
            reporters.back()->StartPeriodic();
        }
    }
    return reporters;
}

}  // namespace varlo
