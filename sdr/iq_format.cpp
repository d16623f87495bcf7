// IQ sample conversion. cu8 is rtl_sdr's offset binary (127.5 is zero); the others are
// two's complement or IEEE float, little-endian as every recorder writes them.
#include "iq_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace varlo {
namespace {

struct FormatName {
    const char* name;
    IqFormat format;
};
// Serves both directions: ParseIqFormat accepts exactly these lowercase names, and IqFormatName
// returns the entry matching a format.
constexpr FormatName kNames[] = {{"cu8", IqFormat::kCu8},
                                 {"cs8", IqFormat::kCs8},
                                 {"cs16", IqFormat::kCs16},
                                 {"cf32", IqFormat::kCf32}};

// Matched against the lowercased extension including its dot, so the entries must be lowercase;
// several extensions map to one format.
constexpr FormatName kExtensions[] = {
    {".cu8", IqFormat::kCu8},        {".complex16u", IqFormat::kCu8}, {".cs8", IqFormat::kCs8},
    {".complex16s", IqFormat::kCs8}, {".cs16", IqFormat::kCs16},      {".sc16", IqFormat::kCs16},
    {".s16", IqFormat::kCs16},       {".cf32", IqFormat::kCf32},      {".fc32", IqFormat::kCf32},
    {".cfile", IqFormat::kCf32},     {".complex", IqFormat::kCf32},   {".raw", IqFormat::kCf32}};

float Clip(float v) {
    return std::clamp(v, -1.0f, 1.0f);
}

}  // namespace

bool ParseIqFormat(const std::string& text, IqFormat& format) {
    for (const FormatName& n : kNames) {
        if (text == n.name) {
            format = n.format;
            return true;
        }
    }
    return false;
}

const char* IqFormatName(IqFormat format) {
    for (const FormatName& n : kNames) {
        if (n.format == format)
            return n.name;
    }
    return "";
}

size_t IqSampleBytes(IqFormat format) {
    switch (format) {
        case IqFormat::kCu8:
        case IqFormat::kCs8:
            return 2;
        case IqFormat::kCs16:
            return 4;
        case IqFormat::kCf32:
            return 8;
    }
    // Reached only for a value outside the enumerators, which none of the cases return for.
    return 2;
}

bool IqFormatFromName(const std::string& path, IqFormat& format) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a directory, so "runs.v2/capture" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const FormatName& n : kExtensions) {
        if (ext == n.name) {
            format = n.format;
            return true;
        }
    }
    return false;
}

void ConvertIqToFloat(IqFormat format, const uint8_t* bytes, size_t count,
                      std::complex<float>* out) {
    switch (format) {
        case IqFormat::kCu8:
            for (size_t i = 0; i < count; ++i)
                out[i] = {(bytes[2 * i] - 127.5f) / 127.5f, (bytes[2 * i + 1] - 127.5f) / 127.5f};
            break;
        case IqFormat::kCs8:
            for (size_t i = 0; i < count; ++i)
                out[i] = {static_cast<int8_t>(bytes[2 * i]) / 128.0f,
                          static_cast<int8_t>(bytes[2 * i + 1]) / 128.0f};
            break;
        case IqFormat::kCs16:
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* p = bytes + 4 * i;
                // Assembled low byte first whatever the host's byte order: bytes 0x00 0x80 make
                // -32768, which gives -1.0.
                const auto re = static_cast<int16_t>(p[0] | (p[1] << 8));
                const auto im = static_cast<int16_t>(p[2] | (p[3] << 8));
                out[i] = {re / 32768.0f, im / 32768.0f};
            }
            break;
        case IqFormat::kCf32:
            // Copied byte for byte, so the file's float layout must match the host's.
            std::memcpy(static_cast<void*>(out), bytes, count * 8);
            break;
    }
}

void ConvertFloatToIq(IqFormat format, const std::complex<float>* in, size_t count,
                      uint8_t* bytes) {
    for (size_t i = 0; i < count; ++i) {
        // Clipping first keeps every scaled value within the integer ranges below, apart from the
        // +1.0 edge that the clamps handle.
        const float re = Clip(in[i].real());
        const float im = Clip(in[i].imag());
        switch (format) {
            case IqFormat::kCu8:
                // +1 gives 255, -1 gives 0, and 0 gives 128, since lround rounds 127.5 away from
                // zero.
                bytes[2 * i] = static_cast<uint8_t>(std::lround(re * 127.5f + 127.5f));
                bytes[2 * i + 1] = static_cast<uint8_t>(std::lround(im * 127.5f + 127.5f));
                break;
            case IqFormat::kCs8:
                // +1.0 scales to 128, one past int8's maximum, so it is clamped to 127; -1.0 gives
                // -128.
                bytes[2 * i] = static_cast<uint8_t>(
                    static_cast<int8_t>(std::clamp(std::lround(re * 128), -128L, 127L)));
                bytes[2 * i + 1] = static_cast<uint8_t>(
                    static_cast<int8_t>(std::clamp(std::lround(im * 128), -128L, 127L)));
                break;
            case IqFormat::kCs16: {
                // Likewise, +1.0 scales to 32768 and is clamped to 32767.
                const auto r = static_cast<uint16_t>(
                    static_cast<int16_t>(std::clamp(std::lround(re * 32768), -32768L, 32767L)));
                const auto m = static_cast<uint16_t>(
                    static_cast<int16_t>(std::clamp(std::lround(im * 32768), -32768L, 32767L)));
                uint8_t* p = bytes + 4 * i;
                // Written low byte first, the little-endian order ConvertIqToFloat reads.
                p[0] = static_cast<uint8_t>(r);
                p[1] = static_cast<uint8_t>(r >> 8);
                p[2] = static_cast<uint8_t>(m);
                p[3] = static_cast<uint8_t>(m >> 8);
                break;
            }
            case IqFormat::kCf32: {
                const float v[2] = {re, im};
                std::memcpy(bytes + 8 * i, v, 8);
                break;
            }
        }
    }
}

}  // namespace varlo
