// The data slicer: edges at the zero crossings, interpolated between samples, immune to a DC
// offset and to noise below its hysteresis.
#include "data_slicer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace varlo {
namespace {

TEST(DataSlicer, SineCrossingsAreInterpolatedBetweenSamples) {
    const int fs = 11025;
    const double f = 600;  // a 1200 bit/s preamble
    std::vector<int16_t> s(fs);
    for (int i = 0; i < fs; ++i) {
        s[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * f * i / fs) + 1500);
    }
    CDataSlicer slicer(fs);
    std::vector<LineEdge> edges;
    slicer.Feed(s.data(), s.size(), edges);
    ASSERT_GT(edges.size(), 1000u);
    // After the mean has settled the crossings sit at the sine's zeros, half a period apart.
    int checked = 0;
    for (size_t k = edges.size() / 2; k < edges.size(); ++k) {
        const double halfPeriods = edges[k].time * 2 * f;
        EXPECT_NEAR(halfPeriods, std::round(halfPeriods), 0.02) << k;
        EXPECT_EQ(edges[k].level, edges[k - 1].level ^ 1);
        ++checked;
    }
    EXPECT_GT(checked, 500);
}

TEST(DataSlicer, SmallNoiseAfterASignalDoesNotChatter) {
    std::vector<int16_t> s;
    for (int i = 0; i < 2002; ++i) {
        s.push_back((i / 9) % 2 ? -6000 : 6000);  // a preamble
    }
    for (int i = 0; i < 500; ++i) {
        s.push_back(static_cast<int16_t>((i % 2 ? 1 : -1) * 100));
    }
    CDataSlicer slicer(11025);
    std::vector<LineEdge> edges;
    slicer.Feed(s.data(), s.size(), edges);
    ASSERT_GT(edges.size(), 200u);
    EXPECT_LT(edges.back().time, 2003.0 / 11025);  // none from the small alternation
}

}  // namespace
}  // namespace varlo
