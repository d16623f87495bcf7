// varlo-decode --diagnose: takes the engine's health snapshots and prints the diagnosis, at
// the end of a recording for the whole of it, and during a live input every few seconds
// for the last minute. Main thread (the engine's); the periodic report runs on a Qt timer.
#pragma once

#include <QTimer>
#include <array>
#include <functional>
#include <string>

#include "decoder_health.h"
#include "diagnosis.h"
#include "health_report.h"

namespace varlo {

class CEngine;

class HealthReporter {
  public:
    static constexpr int kPeriodMs = 5000;
    static constexpr int kSpanReports = 12;  // the live span: the last minute

    // How a report is written: FormatHealthReport unless another form is given (an SDR
    // channel's report names the channel and its carrier).
    using FormatFn = std::function<std::string(const HealthSnapshot&, const Diagnosis&,
                                               const HealthReportOptions&)>;

    // `engine` outlives the reporter.
    HealthReporter(const CEngine& engine, const DiagnosisSettings& settings,
                   const HealthReportOptions& options, FormatFn format = nullptr);

    // Live input: a report to stderr every kPeriodMs.
    void StartPeriodic();
    // The report over everything since the start, to stderr.
    void PrintFinal();

  private:
    void Tick();
    void Print(const HealthSnapshot& span);

    const CEngine& engine_;
    DiagnosisSettings settings_;
    HealthReportOptions options_;
    FormatFn format_;
    QTimer timer_;
    std::array<HealthSnapshot, kSpanReports> ring_{};  // snapshots of the earlier ticks
    int ticks_ = 0;
};

}  // namespace varlo
