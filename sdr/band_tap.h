// The spectrum of the whole tuned band for a spectrum and waterfall display: every stretch of
// input (a line) gives the averaged power of a few Hann-windowed FFTs in dB. The SDR thread
// pushes samples; the GUI thread reads the newest line. Single writer, lock-free (a sequence
// lock the writer never waits on); all buffers made in the constructor.
#pragma once

#include <atomic>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct fftplan_s;

namespace varlo {

class BandTap {
  public:
    static constexpr size_t kMaxTransforms = 8;  // FFTs averaged per line at most
    static constexpr float kFloorDb = -150;      // lowest value of a bin (also silence)

    // `bins`: the FFT length, an even number. A line covers sampleRate / linesPerSecond
    // samples, and never fewer than `bins`.
    BandTap(double sampleRate, size_t bins = 1024, double linesPerSecond = 10);
    ~BandTap();
    BandTap(const BandTap&) = delete;
    BandTap& operator=(const BandTap&) = delete;

    // --- Writer (the SDR thread) -----------------------------------------------------
    // Takes the next `n` samples; publishes a line each time one is complete. Any split of a
    // stream into pushes gives the same lines.
    void Push(const std::complex<float>* x, size_t n);

    // --- Reader (any other thread, e.g. the GUI's timer) -----------------------------
    // Copies the newest line into `db` (Bins() values, dB relative to a full-scale tone,
    // bin i at centre + (i - Bins()/2) * Rate() / Bins(), so bin 0 is the band's lowest
    // frequency) when its sequence number differs from `sequence`, stores that number there
    // and returns true. Returns false when there is no newer line (start with sequence 0),
    // or in the rare case that the writer kept replacing the line while it was copied; then
    // `db` may hold a mix of two lines and `sequence` is unchanged.
    bool Read(float* db, uint64_t& sequence) const;

    size_t Bins() const { return bins_; }
    double Rate() const { return rate_; }
    size_t LineSamples() const { return lineSamples_; }
    size_t TransformsPerLine() const { return transforms_; }

  private:
    // Where the k-th FFT of a line starts; the FFTs are spread evenly over the line.
    size_t Start(size_t k) const { return k * lineSamples_ / transforms_; }
    void Transform();
    void Publish();

    double rate_;
    size_t bins_;
    size_t lineSamples_;
    size_t transforms_;
    double scale_;  // makes a full-scale tone on a bin's centre 0 dB
    std::vector<std::complex<float>> in_;
    std::vector<std::complex<float>> out_;
    std::vector<float> window_;
    std::vector<double> power_;  // summed over the line's FFTs, in the FFT's order
    std::vector<float> db_;      // the line about to be published
    size_t position_ = 0;        // samples of the current line taken
    size_t filled_ = 0;          // samples in in_
    size_t done_ = 0;            // FFTs of the current line done
    fftplan_s* plan_;

    // Odd while the writer replaces the published line; the line's sequence number is half
    // of it, 0 before the first line.
    std::atomic<uint64_t> version_{0};
    std::unique_ptr<std::atomic<float>[]> published_;
};

}  // namespace varlo
