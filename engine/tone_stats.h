// Eb/N0 from a non-coherent FSK demodulator (the SDR path): the magnitudes of the matched
// filter of the tone each bit was sent on. For a carrier in white noise the magnitude is
// Rician: its mean square is S + P (S the bit's energy through the filter, P the noise's),
// and its spread P / 2 once S is a few times P, so S / P (= Eb/N0) follows from the first two
// moments. Plain data; fed by the health meter on the engine's thread, nothing allocated.
#pragma once

namespace varlo {

struct ToneStats {
    double n = 0;
    double sum = 0;
    double sumSquares = 0;

    void Clear() { *this = ToneStats(); }
    // Weighs everything gathered so far by `factor` (forgetting for a running figure).
    void Scale(double factor) {
        n *= factor;
        sum *= factor;
        sumSquares *= factor;
    }
    void Take(double magnitude) {
        n += 1;
        sum += magnitude;
        sumSquares += magnitude * magnitude;
    }
    // Eb/N0 in dB; false with fewer than `minBits` magnitudes or no signal above the noise.
    bool SnrDb(double minBits, float& snrDb) const;
};

}  // namespace varlo
