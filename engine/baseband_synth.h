// Renders a bit stream as the audio an FM receiver's discriminator gives for it: two levels
// with rounded transitions (a low-pass at about the bit rate). Pure; used by the encoder tool
// and the tests.
#pragma once

#include <cstdint>
#include <vector>

namespace varlo {

struct BasebandOptions {
    int sampleRate = 11025;
    double bitRate = 1200;       // may be off nominal to mimic a transmitter's clock error
    double level = 0.5;          // peak amplitude, 0..1 of full scale
    bool invert = false;         // 1 bits low instead of high
    double startOffsetBits = 0;  // silence before the first bit, in bit periods
};

// Appends float samples in -1..1 for `bits` (0/1). Keeps no state between calls: each call
// starts from silence and decays back to it.
void RenderBaseband(const std::vector<uint8_t>& bits, const BasebandOptions& options,
                    std::vector<float>& out);

}  // namespace varlo
