// Snapshots, spans and the printing of varlo-decode's health reports.
#include "health_reporter.h"

#include <cstdio>

#include "engine.h"

namespace varlo {

HealthReporter::HealthReporter(const CEngine& engine, const DiagnosisSettings& settings,
                               const HealthReportOptions& options, FormatFn format)
    : engine_(engine),
      settings_(settings),
      options_(options),
      format_(format ? std::move(format) : FormatFn(FormatHealthReport)) {
    timer_.setInterval(kPeriodMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
}

void HealthReporter::StartPeriodic() {
    timer_.start();
}

void HealthReporter::Tick() {
    HealthSnapshot now;
    engine_.TakeHealthSnapshot(now);
    // The slot about to be refilled holds the snapshot of a minute ago once the ring is
    // full; until then the span starts at the beginning (all counters zero).
    static const HealthSnapshot kStart;
    HealthSnapshot& slot = ring_[static_cast<size_t>(ticks_ % kSpanReports)];
    Print(HealthDelta(now, ticks_ >= kSpanReports ? slot : kStart));
    slot = now;
    ++ticks_;
}

void HealthReporter::PrintFinal() {
    timer_.stop();
    HealthSnapshot now;
    engine_.TakeHealthSnapshot(now);
    HealthReportOptions whole = options_;
    whole.compact = false;
    const std::string text = format_(now, Diagnose(now, settings_), whole);
    std::fputs(text.c_str(), stderr);
}

void HealthReporter::Print(const HealthSnapshot& span) {
    const std::string text = format_(span, Diagnose(span, settings_), options_);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace varlo
