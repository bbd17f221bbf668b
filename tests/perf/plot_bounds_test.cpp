// The plot decides whether a particle is on the surface by comparing its
// floats with bounds worked out once per call, instead of truncating first.
// Both ways must pick the same pixels, also for sizes that a float cannot
// hold exactly.

#include <particles/runtime/plot.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using particles::detail::truncation_bound;

TEST(PlotBounds, BoundIsTheSmallestFloatNotBelowTheSize) {
    struct Case {
        int n;
        float bound;
    };
    const Case cases[] = {
        {1, 1.0f},
        {256, 256.0f},
        {16777216, 16777216.0f},  // 2^24, the last size every float below is exact for
        {16777217, 16777218.0f},  // not a float: the next one up
        {2147483647, 2147483648.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(truncation_bound(c.n), c.bound) << "n = " << c.n;
    }
}

// For floats around each bound, v < bound agrees with truncating v and
// comparing the int, as the plot's test replaces the latter by the former.
TEST(PlotBounds, FloatTestAgreesWithTruncation) {
    const int sizes[] = {1, 2, 255, 256, 16777215, 16777217, 16777219, 33554433, 2147483000};
    for (const int n : sizes) {
        const float bound = truncation_bound(n);
        float v = bound;
        for (int step = 0; step < 4; ++step) {
            v = std::nextafter(v, 0.0f);
        }
        for (int step = 0; step < 8; ++step) {
            const bool on_surface = static_cast<double>(std::trunc(v)) < static_cast<double>(n);
            EXPECT_EQ(v < bound, on_surface) << "n = " << n << ", v = " << v;
            v = std::nextafter(v, std::numeric_limits<float>::infinity());
        }
    }
}

}  // namespace
