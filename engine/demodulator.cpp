// Demodulator: peak levels, the dead-band slicer, the per-rate FIR filters and the clock
// recovery loop that hands one bit per bit period to the synchroniser. Integer arithmetic.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "engine.h"

namespace varlo {

// One row per rate slot (512, 1200, 2400). FilterSample applies each coefficient to a mirrored
// pair of taps, so 8 values make a symmetric 16-tap filter.
const int8_t kFirCoefficients[3][8] = {
    {7, 12, 25, 45, 70, 94, 114, 125},
    {0, -1, -3, -2, 5, 22, 44, 59},
    {0, 1, 0, -5, -10, 4, 46, 86},
};

CEngine::CEngine(MessageSink* sink) : sink_(sink) {
    for (int ch = 0; ch < 2; ++ch) {
        for (int r = 0; r < 3; ++r) {
            RateDecoder& d = decoders_[ch][r];
            // Phase is counted in 1/65536 of a bit, and step is the phase gained per sample,
            // rounded to the nearest value: at 1200 bit/s and 48000 samples/s it would be (24000 +
            // 78643200) / 48000 = 1638.
            d.step = (kSampleRate / 2 + kRates[r] * 65536) / kSampleRate;
            // All three rates of a channel use that channel's slicer memory, the same one Slice(x,
            // channel) uses without the filter.
            d.slicerIndex = static_cast<uint8_t>(ch);
            d.channel = static_cast<uint8_t>(ch);
            d.rateSlot = static_cast<uint8_t>(r);
            d.block.bitRate = static_cast<uint16_t>(kRates[r]);
            soft_[ch][r].Start(static_cast<double>(kSampleRate) / kRates[r]);
        }
    }
    text_.reserve(4096);
    trial_.reserve(256);
}

// Slot bits: 1 is 512, 2 is 1200 and 4 is 2400 bit/s; values other than 0, 1 and 2 enable all
// three.
uint8_t CEngine::RateMaskFromRxBitRate(int rxbitrate) {
    switch (rxbitrate) {
        case 0:
            return 4;
        case 1:
            return 2;
        case 2:
            return 1;
        default:
            return 7;
    }
}

void CEngine::ResetQualityAndPeaks() {
    for (auto& channel : decoders_) {
        for (auto& d : channel)
            d.quality = -30;
    }
    peakLevel[0] = peakLevel[1] = 0;
}

int CEngine::Slice(int32_t value, int index) {
    // Inside the dead band the previous decision is kept, so small values around zero cannot
    // toggle the bit.
    if (std::abs(value) < slicerThreshold)
        return slicerMemory[index];
    slicerMemory[index] = value >= 0 ? 1 : 0;
    return slicerMemory[index];
}

void CEngine::FilterSample(RateDecoder& decoder, const int8_t* c, int16_t x) {
    // The head steps backwards modulo 16. Each sample is written at head and head+16, so d[0..15]
    // is always the 16 newest samples, newest first, with no wrap.
    decoder.head = static_cast<uint8_t>((decoder.head + 15) & 15);
    decoder.ring[decoder.head] = x;
    decoder.ring[decoder.head + 16] = x;
    const int16_t* d = decoder.ring + decoder.head;
    int32_t acc = 0;
    for (int k = 0; k < 8; ++k)
        acc += c[k] * (d[k] + d[15 - k]);
    TrackClock(decoder, static_cast<uint8_t>(Slice(acc, decoder.slicerIndex)));
}

void CEngine::TrackClock(RateDecoder& decoder, uint8_t b) {
    if (b != decoder.lastBit) {
        // Distance of the transition (midway between this sample and the last) from
        // mid-bit, where transitions belong when bits are clocked at phase 0.
        const int32_t d = decoder.phase - decoder.step / 2 - 0x8000;
        // Phase moves by half a sample step only when it is more than a quarter step off, so small
        // jitter is ignored.
        if (d > decoder.step / 4) {
            decoder.phase -= decoder.step / 2;
        } else if (d < -(decoder.step / 4)) {
            decoder.phase += decoder.step / 2;
        }
        // A transition within a quarter bit of mid-bit raises quality by 1, or from -1 straight to
        // 9, up to 30. Any other transition lowers it by 2, or by 10 from 1 or 2, down to -30.
        // IsCarrierDetected treats quality above 0 as carrier.
        if (std::abs(d) <= 0x4000) {
            decoder.quality = decoder.quality == -1 ? 9 : decoder.quality + 1;
            if (decoder.quality > 30)
                decoder.quality = 30;
        } else {
            decoder.quality -= (decoder.quality == 1 || decoder.quality == 2) ? 10 : 2;
            if (decoder.quality < -30)
                decoder.quality = -30;
        }
    }
    decoder.phase += decoder.step;
    decoder.lastBit = b;
    // Crossing 0x10000 marks the end of a bit period; the bit is handed on before the phase wraps.
    if (decoder.phase >= 0x10000)
        ShiftBit(decoder, b);
    decoder.phase &= 0xFFFF;
}

inline void CEngine::ProcessSample(int channel, int32_t x) {
    const int32_t magnitude = std::abs(x);
    if (magnitude > peakLevel[channel])
        peakLevel[channel] = magnitude;
    if (tap_ != nullptr)
        tap_->Sample(channel, x);
    // The soft path replaces the slicer and the clock loop entirely.
    if (demod) {
        SoftSample(channel, x);  // its running sums serve the health meter too
        return;
    }
    if (healthEnabled)
        health_.Sample(channel);
    const uint8_t b = static_cast<uint8_t>(Slice(x, channel));
    for (int r = 0; r < 3; ++r) {
        if (!(rateMask & (1u << r)))
            continue;
        RateDecoder& d = decoders_[channel][r];
        if (firEnabled) {
            FilterSample(d, kFirCoefficients[r], static_cast<int16_t>(x));
        } else {
            TrackClock(d, b);
        }
    }
}

void CEngine::DemodulateBuffer(const uint8_t* buffer) {
    RetireStoppedDecoders();
    ShareHealthSums();
    peakLevel[0] = peakLevel[1] = 0;
    // Either 1024 16-bit samples or 2048 8-bit samples, 2048 bytes in both cases.
    const int n = 1024 << eightBitSamples;
    if (healthEnabled) {
        int16_t samples[2048];
        if (eightBitSamples) {
            for (int i = 0; i < n; ++i)
                samples[i] = static_cast<int16_t>((buffer[i] - 128) * 256);
        } else if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(samples, buffer, sizeof(int16_t) * static_cast<size_t>(n));
        } else {
            for (int i = 0; i < n; ++i)
                samples[i] = static_cast<int16_t>(static_cast<uint16_t>(buffer[2 * i]) |
                                                  static_cast<uint16_t>(buffer[2 * i + 1]) << 8);
        }
        // 8-bit stereo buffers start with the right channel (see below).
        MeasureHealthBuffer(samples, static_cast<size_t>(n),
                            channels == 1 && eightBitSamples ? 1 : 0);
    }
    for (int i = 0; i < n; ++i) {
        int32_t x;
        if (eightBitSamples) {
            x = (static_cast<int32_t>(buffer[i]) - 128) * 256;
        } else {
            x = static_cast<int16_t>(static_cast<uint16_t>(buffer[2 * i]) |
                                     static_cast<uint16_t>(buffer[2 * i + 1]) << 8);
        }
        // 16-bit stereo: odd samples are the right channel; 8-bit stereo the even ones.
        const int channel = (channels == 1 && (i & 1) != eightBitSamples) ? 1 : 0;
        ProcessSample(channel, x);
    }
    if (healthEnabled)
        EndHealthBuffer();
}

void CEngine::DemodulateSamples(const int16_t* samples, size_t count) {
    RetireStoppedDecoders();
    ShareHealthSums();
    // Peak levels and health cover one capture buffer's worth, as DemodulateBuffer's would.
    for (size_t i = 0; i < count; ++i) {
        // Every 1024 samples the previous health buffer is closed and a new one opened, and the
        // peaks restart. A short final chunk is closed after the loop.
        if (i % 1024 == 0) {
            if (healthEnabled) {
                if (i != 0)
                    EndHealthBuffer();
                MeasureHealthBuffer(samples + i, std::min<size_t>(1024, count - i), 0);
            }
            peakLevel[0] = peakLevel[1] = 0;
        }
        const int channel = (channels == 1 && (i & 1) != 0) ? 1 : 0;
        ProcessSample(channel, samples[i]);
    }
    if (healthEnabled && count != 0)
        EndHealthBuffer();
}

bool CEngine::IsCarrierDetected() const {
    // Without a sound card or capture there is never a carrier; otherwise any decoder with
    // positive quality counts.
    if (usesndcrd == 0 || !capturing)
        return false;
    for (const auto& channel : decoders_) {
        for (const auto& d : channel) {
            if (d.quality > 0)
                return true;
        }
    }
    return false;
}

}  // namespace varlo
