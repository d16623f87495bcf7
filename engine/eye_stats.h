// Signal-to-noise measurement of one decoder's bit stream: the integral of the input over the
// middle of each bit (and half a bit off it, in case), sorted into classes by the
// bit's sign and whether its neighbours (two before, one after) are the same. Within a class
// the filters' smearing of neighbouring bits is the same for every bit, so the spread left is
// noise. Plain data; fed by the health meter on the engine's thread, nothing allocated.
#pragma once

#include <cstdint>

namespace varlo {

struct EyeStats {
    static constexpr int kOffsets = 2;
    static constexpr int kClasses = 16;  // sign, two before the same, one before, one after
    static constexpr int kAllSame = 7;   // the class bits of a bit inside a run of four

    struct Moments {
        double n = 0;
        double sum = 0;
        double sumSquares = 0;
    };
    Moments m[kOffsets][kClasses];

    void Clear() { *this = EyeStats(); }
    // Weighs everything gathered so far by `factor` (forgetting for a running figure).
    void Scale(double factor);
    void Add(const EyeStats& other);
    // Adds the magnitude of an integral of bit class `cls` at timing offset `offset`.
    void Take(int offset, int cls, double magnitude) {
        Moments& x = m[offset][cls];
        x.n += 1;
        x.sum += magnitude;
        x.sumSquares += magnitude * magnitude;
    }
    // Eb/N0 in dB at the best offset: the mean of the bits inside runs (or of the strongest
    // class when there are none, as in a preamble) squared, over twice the spread within the
    // classes, times `scale` (bit length over the integration window). False when fewer than
    // `minBits` bits were taken at any offset.
    bool SnrDb(double scale, double minBits, float& snrDb) const;
};

// The sliding integrals of one (channel, rate) pair: the signs of the last four integrals and
// the one before the newest per offset, so a bit is classed once the bit after it is known.
struct EyeTrack {
    uint8_t signs[EyeStats::kOffsets] = {};  // of the last four, newest at bit 0
    float waiting[EyeStats::kOffsets] = {};  // the integral before the newest
    uint8_t filled = 0;                      // integrals taken since the last restart, up to 4

    void Restart() { filled = 0; }
    // Pushes the integrals of the newest bit (one per offset) and classes the one before it:
    // its class and magnitude per offset. False until four bits have been pushed.
    bool Push(const float* integrals, int* classes, float* magnitudes);
};

}  // namespace varlo
