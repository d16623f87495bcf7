// The independent FM receiver of the sensitivity ladder, as rtl_fm works: mix the channel to
// 0 Hz, low-pass and decimate to 22050 Hz, polar discriminator, 16-bit audio. Used only by
// the benchmark, to feed multimon-ng and the audio decoder with what a user's rtl_fm pipe
// gives them.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace varlo::bench {

// Discriminator audio at 22050 Hz of the channel `offset` Hz from the centre of `iq`;
// +/- `deviation` Hz is about full scale / 2.
std::vector<int16_t> FmDiscriminate(const std::vector<std::complex<float>>& iq, double sampleRate,
                                    double offset, double deviation);

}  // namespace varlo::bench
