// rtl_fm's steps with liquid-dsp's mixer and resampler.
#include "fm_chain.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>

namespace varlo::bench {

std::vector<int16_t> FmDiscriminate(const std::vector<std::complex<float>>& iq, double sampleRate,
                                    double offset, double deviation) {
    constexpr double kAudioRate = 22050;
    nco_crcf nco = nco_crcf_create(LIQUID_VCO);
    // The NCO's step is in radians per sample, so an offset of 50 kHz at 240 kHz steps 1.309 rad;
    // mixing down moves that channel to 0 Hz.
    nco_crcf_set_frequency(nco, static_cast<float>(2 * M_PI * offset / sampleRate));
    std::vector<std::complex<float>> mixed(iq.size());
    nco_crcf_mix_block_down(nco, const_cast<std::complex<float>*>(iq.data()), mixed.data(),
                            static_cast<unsigned>(iq.size()));
    nco_crcf_destroy(nco);
    // The rate 22050/240000 is about 0.092; 60 is the stopband attenuation in dB, which does the
    // low-pass before decimating.
    msresamp_crcf resampler = msresamp_crcf_create(static_cast<float>(kAudioRate / sampleRate), 60);
    std::vector<std::complex<float>> narrow(
        static_cast<size_t>(std::ceil(iq.size() * kAudioRate / sampleRate)) + 64);
    unsigned count = 0;
    msresamp_crcf_execute(resampler, mixed.data(), static_cast<unsigned>(mixed.size()),
                          narrow.data(), &count);
    msresamp_crcf_destroy(resampler);
    std::vector<int16_t> audio(count);
    std::complex<float> last = 0;
    // A tone at `deviation` turns 2π·deviation/22050 rad per sample, so 4500 Hz gives 1.28 rad,
    // which scales to 16384, half of full scale.
    const double scale = 16384.0 / (2 * M_PI * deviation / kAudioRate);
    for (unsigned i = 0; i < count; ++i) {
        // The phase step between neighbouring samples is the instantaneous frequency; the first
        // sample is compared with zero, so its arg is 0.
        const double phase = std::arg(narrow[i] * std::conj(last));
        last = narrow[i];
        audio[i] = static_cast<int16_t>(std::clamp(phase * scale, -32768.0, 32767.0));
    }
    return audio;
}

}  // namespace varlo::bench
