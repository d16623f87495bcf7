// Polyphase filter bank (liquid's rational-rate channeliser): `bins_` bins a little over
// 60 kHz apart, four times oversampled, so that a signal anywhere between two bin centres,
// with the carrier search's range around it, lies in the flat part of the nearer bin and
// nothing folds onto it.
#include "channelizer.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace varlo {
namespace {

constexpr unsigned kSemiLength = 2;  // prototype: 2 * bins * 2 taps
constexpr float kStopBand = 60;      // dB

}  // namespace

struct Channelizer::Bank {
    firpfbchr_crcf q = nullptr;
    ~Bank() {
        if (q)
            firpfbchr_crcf_destroy(q);
    }
};

Channelizer::Channelizer(double sampleRate, size_t maxBlock)
    : sampleRate_(sampleRate), bank_(std::make_unique<Bank>()) {
    // Bins a multiple of the oversampling, at least a bin spacing apart. A stream narrower
    // than two steps is passed through whole: its rate is low already.
    const int steps = static_cast<int>(sampleRate / (kBinSpacing * kOversampling));
    if (steps < 2) {
        bins_ = 1;
        decimation_ = 1;
    } else {
        bins_ = steps * kOversampling;
        decimation_ = steps;
        const unsigned length = 2 * static_cast<unsigned>(bins_) * kSemiLength;
        // Flat to a bin spacing from the centre, stopped from two on: at the bin rate (four
        // spacings) nothing folds within three spacings' reach of the centre.
        std::vector<float> taps(length);
        liquid_firdes_kaiser(length, 1.5f / static_cast<float>(bins_), kStopBand, 0, taps.data());
        // The bank divides by the number of bins: unit gain in the passband.
        const float sum = std::accumulate(taps.begin(), taps.end(), 0.0f);
        for (float& t : taps)
            t *= static_cast<float>(bins_) / sum;
        bank_->q =
            firpfbchr_crcf_create(static_cast<unsigned>(bins_), static_cast<unsigned>(decimation_),
                                  kSemiLength, taps.data());
    }
    maxOutput_ = maxBlock / static_cast<size_t>(decimation_) + 2;
    all_.resize(static_cast<size_t>(bins_));
    staged_.reserve(static_cast<size_t>(decimation_));
}

Channelizer::~Channelizer() = default;

int Channelizer::BinOf(double offsetHz, double& residual) const {
    if (bins_ == 1) {
        residual = offsetHz;
        return 0;
    }
    const double spacing = BinSpacing();
    const long k = std::lround(offsetHz / spacing);
    residual = offsetHz - static_cast<double>(k) * spacing;
    // Bins above half the band hold the negative frequencies.
    return static_cast<int>(((k % bins_) + bins_) % bins_);
}

int Channelizer::Use(int bin) {
    const auto found = std::find(used_.begin(), used_.end(), bin);
    if (found != used_.end())
        return static_cast<int>(found - used_.begin());
    used_.push_back(bin);
    outputs_.emplace_back(maxOutput_);
    return static_cast<int>(used_.size()) - 1;
}

void Channelizer::Process(const std::complex<float>* x, size_t n) {
    produced_ = 0;
    if (!bank_->q) {
        for (auto& out : outputs_)
            std::copy(x, x + n, out.begin());
        produced_ = n;
        return;
    }
    const auto step = static_cast<size_t>(decimation_);
    auto run = [&](const std::complex<float>* in) {
        // liquid's API is not const-correct; it does not write the input.
        firpfbchr_crcf_push(bank_->q, const_cast<std::complex<float>*>(in));
        firpfbchr_crcf_execute(bank_->q, all_.data());
        for (size_t s = 0; s < used_.size(); ++s)
            outputs_[s][produced_] = all_[static_cast<size_t>(used_[s])];
        ++produced_;
    };
    size_t i = 0;
    if (!staged_.empty()) {
        while (i < n && staged_.size() < step)
            staged_.push_back(x[i++]);
        if (staged_.size() < step)
            return;
        run(staged_.data());
        staged_.clear();
    }
    for (; i + step <= n; i += step)
        run(x + i);
    for (; i < n; ++i)
        staged_.push_back(x[i]);
}

}  // namespace varlo
