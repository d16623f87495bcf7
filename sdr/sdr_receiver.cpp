// Channel chain: the shared filter bank's bin nearest the channel; mix the channel to 0 Hz
// there (stored ppm applied), resample to 60 kHz, search the carrier; mix by the carrier found,
// low-pass and decimate to 20 kHz, demodulate.
#include "sdr_receiver.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>

#include "carrier_search.h"
#include "channelizer.h"
#include "demod_tap.h"
#include "sdr_units.h"

namespace varlo {
namespace {

constexpr double kUsableBand = 0.45;      // of the sample rate, each side of the centre
constexpr double kSearchMargin = 1500;    // Hz kept between a search range and half a spacing
constexpr double kOwnHoldSeconds = 2.0;   // a channel follows its own carrier this long
constexpr double kPreambleSeconds = 0.2;  // shortest preamble: 576 bits at 2400 bit/s
constexpr double kErrorSmoothing = 0.3;
constexpr double kCarrierSmoothing = 0.3;
// Once a carrier is found, later estimates are looked for only this close to it: a
// stretch of data that favours one tone must not let a neighbour's tone pass for the other.
constexpr double kFollowHz = 400;
// Once the device's error is measured, a channel's new carrier is looked for this close to
// where that error puts it.
constexpr double kDevicePpmWindow = 1.0;
constexpr int kDecimation = 3;  // wide to narrow
constexpr unsigned kNarrowTaps = 121;
constexpr float kNarrowCutoff = 6300;  // Hz
constexpr float kStopBand = 60;        // dB
constexpr float kClipLevel = 0.99f;    // of full scale, as the sound meter counts

double Offset(const SdrReceiverConfig& c, double frequency) {
    return (frequency - c.center) - frequency * c.ppm * 1e-6;
}

}  // namespace

struct SdrReceiver::Channel {
    double frequency = 0;
    double searchHz = 0;
    double offset = 0;  // carrier correction in the wide baseband, Hz
    int64_t ownUntil = -1;
    int64_t acquiredAt = 0;  // input sample at which the carrier followed now was found
    int slot = 0;            // of the channel's bin in the filter bank's output
    SoftBitSink* sink = nullptr;
    nco_crcf wideNco = nullptr;
    msresamp_crcf resampler = nullptr;
    nco_crcf narrowNco = nullptr;
    firdecim_crcf decimator = nullptr;
    std::unique_ptr<CarrierSearch> search;
    FskSoftDemod demod;
    std::vector<std::complex<float>> mixed;
    std::vector<std::complex<float>> wide;
    std::vector<std::complex<float>> shifted;
    std::vector<std::complex<float>> narrow;
    std::complex<float> stage[kDecimation];
    int staged = 0;
    // Level since the last TakeLevel: over the narrow samples, and the input's.
    double levelSquares = 0;
    float levelPeak = 0;
    uint64_t levelCount = 0;
    uint64_t inputSamples = 0;
    uint64_t inputClipped = 0;

    ~Channel() {
        if (wideNco)
            nco_crcf_destroy(wideNco);
        if (resampler)
            msresamp_crcf_destroy(resampler);
        if (narrowNco)
            nco_crcf_destroy(narrowNco);
        if (decimator)
            firdecim_crcf_destroy(decimator);
    }
};

std::string SdrReceiver::Check(const SdrReceiverConfig& c) {
    if (c.frequencies.empty())
        return "no channel frequency given";
    if (c.frequencies.size() > kMaxChannels)
        return "at most 8 channels per device, not " + std::to_string(c.frequencies.size());
    if (!(c.sampleRate >= 4 * kWideRate) || c.sampleRate > 100e6)
        return "sample rate " + FrequencyText(c.sampleRate) + " is outside 240 kHz .. 100 MHz";
    if (!(c.center > 0))
        return "no centre frequency given";
    if (!(std::fabs(c.ppm) <= 1000))
        return "ppm correction must be within +/-1000";
    const double edge = kUsableBand * c.sampleRate - kSignalHalfWidth;
    for (size_t i = 0; i < c.frequencies.size(); ++i) {
        const double f = c.frequencies[i];
        if (std::fabs(Offset(c, f)) > edge) {
            return "channel " + FrequencyText(f) + " is outside the tuned band " +
                   FrequencyText(c.center - edge) + " .. " + FrequencyText(c.center + edge) +
                   " (centre " + FrequencyText(c.center) + ", sample rate " +
                   FrequencyText(c.sampleRate) + ")";
        }
        for (size_t j = 0; j < i; ++j) {
            if (std::fabs(c.frequencies[j] - f) < 2000)
                return "channels " + FrequencyText(c.frequencies[j]) + " and " + FrequencyText(f) +
                       " are closer than 2 kHz";
        }
    }
    return {};
}

double SdrReceiver::SearchPpm(const SdrReceiverConfig& c) {
    double spacing = INFINITY;
    double highest = 0;
    for (size_t i = 0; i < c.frequencies.size(); ++i) {
        highest = std::max(highest, c.frequencies[i]);
        for (size_t j = 0; j < i; ++j)
            spacing = std::min(spacing, std::fabs(c.frequencies[i] - c.frequencies[j]));
    }
    double ppm = c.searchPpm;
    if (highest > 0 && std::isfinite(spacing)) {
        const double most = (spacing / 2 - kSearchMargin) / highest * 1e6;
        ppm = std::min(ppm, std::max(0.5, most));
    }
    return ppm;
}

SdrReceiver::SdrReceiver(const SdrReceiverConfig& config, const std::vector<SoftBitSink*>& sinks)
    : config_(config),
      searchPpm_(SearchPpm(config)),
      channelizer_(std::make_unique<Channelizer>(config.sampleRate, kBlock)) {
    const double binRate = channelizer_->BinRate();
    const size_t binMax =
        kBlock * static_cast<size_t>(binRate) / static_cast<size_t>(config.sampleRate) + 8;
    const auto ratio = static_cast<float>(kWideRate / binRate);
    const size_t wideMax = static_cast<size_t>(std::ceil(binMax * ratio)) + 64;
    // The wide baseband must hold the search range plus the signal on either side.
    const double searchLimit = kUsableBand * kWideRate - CarrierSearch::kMaxDeviation - 1300;
    std::vector<float> taps(kNarrowTaps);
    liquid_firdes_kaiser(kNarrowTaps, kNarrowCutoff / kWideRate, kStopBand, 0, taps.data());
    // The bank and the resampler pass a channel at unit gain; the decimator at its taps' sum.
    double tapSum = 0;
    for (const float tap : taps)
        tapSum += tap;
    const double gain = tapSum / kDecimation;
    levelScale_ = 1 / (gain * gain);
    for (size_t i = 0; i < config.frequencies.size(); ++i) {
        auto ch = std::make_unique<Channel>();
        ch->frequency = config.frequencies[i];
        ch->searchHz = std::min(searchPpm_ * 1e-6 * ch->frequency, searchLimit);
        ch->sink = sinks[i];
        double residual = 0;
        ch->slot = channelizer_->Use(channelizer_->BinOf(Offset(config, ch->frequency), residual));
        ch->wideNco = nco_crcf_create(LIQUID_NCO);
        nco_crcf_set_frequency(ch->wideNco, static_cast<float>(2 * M_PI * residual / binRate));
        ch->resampler = msresamp_crcf_create(ratio, kStopBand);
        ch->narrowNco = nco_crcf_create(LIQUID_VCO);
        ch->decimator = firdecim_crcf_create(kDecimation, taps.data(), kNarrowTaps);
        firdecim_crcf_set_scale(ch->decimator, 1.0f / kDecimation);
        ch->search = std::make_unique<CarrierSearch>(kWideRate);
        ch->search->SetRange(-ch->searchHz, ch->searchHz);
        ch->demod.Configure(kNarrowRate, config.rateMask);
        ch->mixed.resize(binMax);
        ch->wide.resize(wideMax);
        ch->shifted.resize(wideMax);
        ch->narrow.resize(wideMax / kDecimation + 2);
        channels_.push_back(std::move(ch));
    }
}

SdrReceiver::~SdrReceiver() = default;

void SdrReceiver::SetTap(int channel, DemodTap* tap) {
    for (size_t i = 0; i < channels_.size(); ++i)
        channels_[i]->demod.SetTap(static_cast<int>(i) == channel ? tap : nullptr);
}

void SdrReceiver::Process(const std::complex<float>* x, size_t n) {
    while (n > 0) {
        const size_t part = std::min(n, kBlock);
        ProcessBlock(x, part);
        x += part;
        n -= part;
    }
}

void SdrReceiver::ProcessBlock(const std::complex<float>* x, size_t n) {
    taken_ += static_cast<int64_t>(n);
    const bool levels = config_.levels;
    uint64_t clipped = 0;
    for (size_t k = 0; levels && k < n; ++k) {
        clipped += static_cast<uint64_t>((std::fabs(x[k].real()) >= kClipLevel) |
                                         (std::fabs(x[k].imag()) >= kClipLevel));
    }
    channelizer_->Process(x, n);
    const auto binCount = static_cast<unsigned>(channelizer_->OutputCount());
    for (size_t i = 0; i < channels_.size(); ++i) {
        Channel& ch = *channels_[i];
        // liquid's API is not const-correct; it does not write the input.
        auto* in = const_cast<std::complex<float>*>(channelizer_->Output(ch.slot));
        nco_crcf_mix_block_down(ch.wideNco, in, ch.mixed.data(), binCount);
        unsigned wideCount = 0;
        msresamp_crcf_execute(ch.resampler, ch.mixed.data(), binCount, ch.wide.data(), &wideCount);
        CarrierEstimate estimate;
        if (config_.afc && ch.search->Add(ch.wide.data(), wideCount, estimate)) {
            if (estimate.found) {
                TakeEstimate(static_cast<int>(i), estimate.carrier);
            } else if (taken_ > ch.ownUntil && measured_) {
                Retune(ch, -ch.frequency * errorPpm_ * 1e-6);
            }
            SetSearchRange(ch);
        }
        nco_crcf_mix_block_down(ch.narrowNco, ch.wide.data(), ch.shifted.data(), wideCount);
        size_t narrowCount = 0;
        for (unsigned k = 0; k < wideCount; ++k) {
            ch.stage[ch.staged++] = ch.shifted[k];
            if (ch.staged == kDecimation) {
                firdecim_crcf_execute(ch.decimator, ch.stage, &ch.narrow[narrowCount++]);
                ch.staged = 0;
            }
        }
        if (levels) {
            double squares = 0;
            float peak = ch.levelPeak;
            for (size_t k = 0; k < narrowCount; ++k) {
                const float power = std::norm(ch.narrow[k]);
                squares += power;
                peak = std::max(peak, power);
            }
            ch.levelSquares += squares;
            ch.levelPeak = peak;
            ch.levelCount += narrowCount;
            ch.inputSamples += n;
            ch.inputClipped += clipped;
        }
        ch.demod.Process(ch.narrow.data(), narrowCount, *ch.sink);
    }
}

void SdrReceiver::TakeEstimate(int index, double carrier) {
    Channel& ch = *channels_[index];
    // A carrier that has been there is followed smoothly; a new one is taken as found.
    const bool following = taken_ <= ch.ownUntil;
    if (!following)
        ch.acquiredAt = taken_;
    Retune(ch, following ? ch.offset + kCarrierSmoothing * (carrier - ch.offset) : carrier);
    ch.ownUntil = taken_ + static_cast<int64_t>(kOwnHoldSeconds * config_.sampleRate);
    // The device's error is measured on the start of a transmission, the preamble: its
    // alternating bits weigh both tones alike, where data may favour one.
    if (taken_ - ch.acquiredAt > static_cast<int64_t>(kPreambleSeconds * config_.sampleRate))
        return;
    const double ppm = -carrier / ch.frequency * 1e6;
    errorPpm_ = measured_ ? errorPpm_ + kErrorSmoothing * (ppm - errorPpm_) : ppm;
    measured_ = true;
    measuredBy_ = index;
}

void SdrReceiver::SetSearchRange(Channel& ch) {
    double low = -ch.searchHz;
    double high = ch.searchHz;
    if (taken_ <= ch.ownUntil) {
        low = ch.offset - kFollowHz;
        high = ch.offset + kFollowHz;
    }
    if (measured_) {
        // Every channel stays near where the device's error puts it, also while following,
        // so a carrier cannot walk off toward a neighbour a step at a time.
        const double expected = -ch.frequency * errorPpm_ * 1e-6;
        const double window = std::max(kFollowHz, kDevicePpmWindow * 1e-6 * ch.frequency);
        low = std::max(low, expected - window);
        high = std::min(high, expected + window);
        if (low > high)
            low = high = expected;
    }
    ch.search->SetRange(std::max(low, -ch.searchHz), std::min(high, ch.searchHz));
}

void SdrReceiver::Retune(Channel& ch, double offset) {
    ch.offset = offset;
    nco_crcf_set_frequency(ch.narrowNco, static_cast<float>(2 * M_PI * offset / kWideRate));
}

SdrFrequencyError SdrReceiver::FrequencyError() const {
    SdrFrequencyError e;
    e.measured = measured_;
    e.ppm = config_.ppm + errorPpm_;
    e.hz = config_.center * e.ppm * 1e-6;
    e.channel = measuredBy_;
    return e;
}

double SdrReceiver::ChannelOffset(int channel) const {
    return channels_[channel]->offset;
}

SdrChannelLevel SdrReceiver::TakeLevel(int channel) {
    Channel& ch = *channels_[channel];
    SdrChannelLevel level;
    if (ch.levelCount != 0)
        level.meanSquare = ch.levelSquares / static_cast<double>(ch.levelCount) * levelScale_;
    level.peakSquare = ch.levelPeak * levelScale_;
    level.samples = ch.inputSamples;
    level.clipped = ch.inputClipped;
    ch.levelSquares = 0;
    ch.levelPeak = 0;
    ch.levelCount = 0;
    ch.inputSamples = 0;
    ch.inputClipped = 0;
    return level;
}

bool SdrReceiver::ChannelHasCarrier(int channel) const {
    return channels_[channel]->ownUntil > taken_;
}

}  // namespace varlo
