// Per-channel diagnosis of the SDR receiver.
#include "sdr_diagnosis.h"

#include <cmath>

#include "diagnosis_text.h"
#include "qt_texts.h"

namespace varlo {

QString CarrierText(double hz) {
    // A carrier within 50 Hz of the channel is on it: without this it reads "-0.0 kHz".
    const double tenths = std::round(hz / 100.0);
    return QString::asprintf("%+.1f kHz", (tenths == 0 ? 0.0 : tenths) / 10.0);
}

QString SdrDiagnosis::Update(const SdrInput::Status& status, const DiagnosisSettings& settings,
                             int64_t nowMs) {
    const size_t channels = status.health.size();
    // Decoders made anew (the input restarted or reopened its device) start the span anew.
    if (!past_.empty() &&
        (past_.back().run != status.run || past_.back().health.size() != channels))
        past_.clear();
    // Their counters started at zero: so does the span.
    if (past_.empty())
        past_.push_back({nowMs, status.run, std::vector<HealthSnapshot>(channels)});
    past_.push_back({nowMs, status.run, status.health});
    while (past_.size() > 1 && nowMs - past_[1].ms >= kSpanMs)
        past_.pop_front();
    DiagnosisSettings sdr = settings;
    sdr.source = SourceKind::kSdr;
    QStringList lines;
    for (size_t c = 0; c < channels; ++c) {
        const HealthSnapshot span = HealthDelta(status.health[c], past_.front().health[c]);
        QString line = c < status.labels.size() ? QString::fromStdString(status.labels[c])
                                                : QString::number(c + 1);
        line += QStringLiteral(": ") + QString::fromStdString(res::DiagnosisText(
                                           Diagnose(span, sdr), res::CurrentLanguage()));
        if (c < status.carriers.size() && status.carriers[c] && c < status.offsets.size())
            line += QStringLiteral(" (") +
                    res::Tr(res::kStrCarrierAt).arg(CarrierText(status.offsets[c])) +
                    QLatin1Char(')');
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace varlo
