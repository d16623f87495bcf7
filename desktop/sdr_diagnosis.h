// The signal view's diagnosis while an SDR receiver is the input: one line per channel with
// its label, what its decoders heard over the last seconds in plain words, and the carrier
// it follows. Fed the SDR input's published status a few times a second. Main thread.
#pragma once

#include <QString>
#include <cstdint>
#include <deque>
#include <vector>

#include "diagnosis.h"
#include "sdr_input.h"

namespace varlo {

class SdrDiagnosis {
  public:
    static constexpr int64_t kSpanMs = 10000;

    // The lines for `status` at `nowMs` (a steady clock); "" when the input has no channel.
    QString Update(const SdrInput::Status& status, const DiagnosisSettings& settings,
                   int64_t nowMs);

  private:
    struct Past {
        int64_t ms = 0;
        uint64_t run = 0;
        std::vector<HealthSnapshot> health;
    };
    std::deque<Past> past_;
};

// "+1.2 kHz" for a carrier offset in Hz.
QString CarrierText(double hz);

}  // namespace varlo
