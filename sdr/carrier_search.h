// Finds an FSK carrier in a channel's wide baseband from its averaged spectrum: the carrier
// sits midway between two lobes of equal standing (the two tones), so a search that asks for
// both lobes finds a pager signal and not the edge of a neighbour's. Gives the carrier and
// the deviation, refined from each lobe's centre of power. Pure DSP (liquid-dsp's FFT); one
// instance per channel, on the receiver's thread; allocates only when made.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

struct fftplan_s;

namespace varlo {

struct CarrierEstimate {
    bool found = false;
    double carrier = 0;    // Hz from the baseband's 0 Hz
    double deviation = 0;  // Hz
    double strength = 0;   // weaker lobe's power over its noise, in standard deviations
};

class CarrierSearch {
  public:
    static constexpr int kSize = 512;   // FFT length
    static constexpr int kAverage = 8;  // spectra averaged per estimate
    static constexpr double kMinDeviation = 2000;
    static constexpr double kMaxDeviation = 5000;
    static constexpr double kThreshold = 8;  // standard deviations a lobe must stand out

    explicit CarrierSearch(double sampleRate);
    ~CarrierSearch();
    CarrierSearch(const CarrierSearch&) = delete;
    CarrierSearch& operator=(const CarrierSearch&) = delete;

    // Carriers are looked for within [low, high] Hz.
    void SetRange(double low, double high);
    // Takes samples; true when an estimate is ready in `estimate` (every kSize * kAverage
    // samples).
    bool Add(const std::complex<float>* x, size_t n, CarrierEstimate& estimate);

  private:
    void Evaluate(CarrierEstimate& estimate);
    double LobeSum(int centre) const;  // excess power of the lobe around bin `centre`
    double MinimumFloor() const;

    double sampleRate_;
    double low_ = -1000;
    double high_ = 1000;
    int lobeBins_;
    std::vector<std::complex<float>> in_;
    std::vector<std::complex<float>> out_;
    std::vector<float> window_;
    std::vector<double> power_;   // accumulated, in frequency order (bin kSize/2 = 0 Hz)
    std::vector<double> excess_;  // power over the floor
    std::vector<double> prefix_;  // prefix sums of excess_
    std::vector<double> scratch_;
    int filled_ = 0;
    int spectra_ = 0;
    fftplan_s* plan_;
};

}  // namespace varlo
