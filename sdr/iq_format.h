// Sample formats of IQ recordings and SDR streams: unsigned and signed 8-bit, signed 16-bit
// and 32-bit float pairs, I first. Conversion to and from complex float (full scale 1).
// Pure functions; used by the file reader, the encoder and the live input.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>

namespace varlo {

enum class IqFormat { kCu8, kCs8, kCs16, kCf32 };

bool ParseIqFormat(const std::string& text, IqFormat& format);
const char* IqFormatName(IqFormat format);
// Bytes per complex sample.
size_t IqSampleBytes(IqFormat format);
// The format a file name's extension says: .cu8 .cs8 .cs16 .cf32, and the names other
// programs use for the same (.raw/.cfile/.complex/.fc32 float, .complex16u 8-bit
// unsigned, .complex16s 8-bit signed, .sc16/.s16 16-bit). False when it says none.
bool IqFormatFromName(const std::string& path, IqFormat& format);

// `count` complex samples from little-endian `bytes`.
void ConvertIqToFloat(IqFormat format, const uint8_t* bytes, size_t count,
                      std::complex<float>* out);
// `count` samples to `bytes` (IqSampleBytes each), clipped to full scale.
void ConvertFloatToIq(IqFormat format, const std::complex<float>* in, size_t count, uint8_t* bytes);

}  // namespace varlo
