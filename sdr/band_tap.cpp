// The spectrum tap's FFTs and its sequence lock. Only the FFTs' stretches of a line are
// windowed and transformed; the samples between them are skipped, which keeps a wide band
// cheap (2.4 MS/s costs 80 FFTs of 1024 points a second at 10 lines a second).
#include "band_tap.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace varlo {

BandTap::BandTap(double sampleRate, size_t bins, double linesPerSecond)
    : rate_(sampleRate),
      bins_(bins),
      lineSamples_(std::max(
          bins, static_cast<size_t>(std::llround(sampleRate / std::max(linesPerSecond, 1e-3))))),
      transforms_(std::clamp<size_t>(lineSamples_ / bins, 1, kMaxTransforms)),
      in_(bins),
      out_(bins),
      window_(bins),
      power_(bins),
      db_(bins),
      published_(new std::atomic<float>[bins]) {
    double sum = 0;
    for (size_t i = 0; i < bins; ++i) {
        window_[i] = static_cast<float>(
            0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(bins)));
        sum += window_[i];
    }
    // A tone of amplitude 1 on a bin's centre sums to sum(window) in that bin.
    scale_ = 1.0 / (sum * sum * static_cast<double>(transforms_));
    for (size_t i = 0; i < bins; ++i)
        published_[i].store(kFloorDb, std::memory_order_relaxed);
    plan_ = fft_create_plan(static_cast<unsigned int>(bins), in_.data(), out_.data(),
                            LIQUID_FFT_FORWARD, 0);
}

BandTap::~BandTap() {
    fft_destroy_plan(plan_);
}

void BandTap::Push(const std::complex<float>* x, size_t n) {
    while (n > 0) {
        if (done_ < transforms_ && position_ >= Start(done_)) {
            const size_t take = std::min(n, bins_ - filled_);
            for (size_t i = 0; i < take; ++i)
                in_[filled_ + i] = x[i] * window_[filled_ + i];
            filled_ += take;
            position_ += take;
            x += take;
            n -= take;
            if (filled_ == bins_) {
                Transform();
                filled_ = 0;
                ++done_;
            }
        } else {
            const size_t next = done_ < transforms_ ? Start(done_) : lineSamples_;
            const size_t skip = std::min(n, next - position_);
            position_ += skip;
            x += skip;
            n -= skip;
        }
        if (position_ == lineSamples_) {
            Publish();
            position_ = 0;
            done_ = 0;
        }
    }
}

void BandTap::Transform() {
    fft_execute(plan_);
    for (size_t k = 0; k < bins_; ++k)
        power_[k] += std::norm(out_[k]);
}

void BandTap::Publish() {
    // The FFT puts 0 Hz first and the negative frequencies in its upper half.
    const size_t half = bins_ / 2;
    for (size_t i = 0; i < bins_; ++i) {
        const double p = power_[(i + half) % bins_] * scale_;
        db_[i] = p > 0 ? std::max(kFloorDb, static_cast<float>(10.0 * std::log10(p))) : kFloorDb;
    }
    std::fill(power_.begin(), power_.end(), 0.0);
    const uint64_t v = version_.load(std::memory_order_relaxed);
    version_.store(v + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t i = 0; i < bins_; ++i)
        published_[i].store(db_[i], std::memory_order_relaxed);
    version_.store(v + 2, std::memory_order_release);
}

bool BandTap::Read(float* db, uint64_t& sequence) const {
    // The writer replaces a line in microseconds every tenth of a second, so a retry or two
    // is the most a reader ever needs.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const uint64_t v = version_.load(std::memory_order_acquire);
        if (v & 1) {
            std::this_thread::yield();
            continue;
        }
        const uint64_t line = v / 2;
        if (line == 0 || line == sequence)
            return false;
        for (size_t i = 0; i < bins_; ++i)
            db[i] = published_[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (version_.load(std::memory_order_relaxed) == v) {
            sequence = line;
            return true;
        }
    }
    return false;
}

}  // namespace varlo
