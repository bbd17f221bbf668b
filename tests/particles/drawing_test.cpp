// Plotting records into a surface: truncation towards zero, the bounds tests
// and positions that no int can hold.

#include "fixtures.h"

#include <particles/catalogue.h>
#include <particles/runtime/emitter.h>
#include <support/one_instance.h>

#include <framework/surface.h>
#include <support/surface_helpers.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace {

using namespace particles;
using namespace particles::detail;

constexpr fw::Color white{0xFFFFFFFFu};

std::vector<ExampleParticle> at(float x, float y) {
    return {ExampleParticle{x, y, 0, 0, 0, 0}};
}

TEST(Plot, TruncatesTowardsZeroAndTestsAllFourBounds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x;
        float y;
        bool drawn;
        int ix;
        int iy;
    };
    const Case cases[] = {
        {-0.5f, 10.2f, true, 0, 10},        {-1.0f, 10.0f, false, 0, 0},
        {10.0f, -0.99f, true, 10, 0},       {10.0f, -1.0f, false, 0, 0},
        {255.9f, 255.9f, true, 255, 255},   {256.0f, 0.0f, false, 0, 0},
        {0.0f, 256.0f, false, 0, 0},        {nan, 5.0f, false, 0, 0},
        {5.0f, nan, false, 0, 0},           {inf, 5.0f, false, 0, 0},
        {-inf, 5.0f, false, 0, 0},          {5.0f, -inf, false, 0, 0},
        {3e9f, 5.0f, false, 0, 0},          {-3e9f, 5.0f, false, 0, 0},
        {2147483648.0f, 5.0f, false, 0, 0}, {-2147483648.0f, 5.0f, false, 0, 0},
        {5.0f, 1e30f, false, 0, 0},
    };
    for (const Case& c : cases) {
        fw::Surface surface(256, 256, test::black);
        plot(at(c.x, c.y), surface);
        const auto lit = test::pixels_not(surface, test::black);
        if (c.drawn) {
            EXPECT_EQ(lit, (std::set<std::pair<int, int>>{{c.ix, c.iy}})) << c.x << ", " << c.y;
            EXPECT_EQ(surface[c.ix][c.iy], white);
        } else {
            EXPECT_TRUE(lit.empty()) << c.x << ", " << c.y;
        }
    }
}

TEST(Plot, FloatTestMatchesTruncationForEveryIntRange) {
    EXPECT_TRUE(truncates_to_non_negative_int(-0.99999994f));
    EXPECT_FALSE(truncates_to_non_negative_int(-1.0f));
    EXPECT_TRUE(truncates_to_non_negative_int(2147483520.0f));  // the largest float below 2^31
    EXPECT_FALSE(truncates_to_non_negative_int(2147483648.0f));
    EXPECT_FALSE(truncates_to_non_negative_int(std::numeric_limits<float>::quiet_NaN()));
}

TEST(Plot, EmptySurfaceDrawsNothing) {
    fw::Surface surface;
    std::vector<ExampleParticle> records{ExampleParticle{0, 0, 0, 0, 0, 0}, ExampleParticle{0.5f, 0.5f, 0, 0, 0, 0}};
    plot(records, surface);  // no element access: an access would assert
    EXPECT_FALSE(surface);
}

TEST(Plot, OverlappingRecordsAndUntouchedPixels) {
    fw::Surface surface(4, 3, test::ink);
    std::vector<ExampleParticle> records{ExampleParticle{1.2f, 1.7f, 0, 0, 0, 0},
                                         ExampleParticle{1.9f, 1.1f, 0, 0, 0, 0},
                                         ExampleParticle{3.5f, 0.0f, 0, 0, 0, 0}};
    plot(records, surface);
    EXPECT_EQ(test::picture(surface, test::ink),
              "....\n"
              ".#..\n"
              "...#\n");
    EXPECT_EQ(surface[0][0], test::ink);
}

// Every emitter of an instance paints, on-death chains included: the burst
// of the chain at (1, 1), its parent at (2, 2), the side emitter at (3, 3).
TEST(SystemDraw, PaintsEveryEmitterAndChangesNothing) {
    using D = EmitterDescrOnDeath<ExampleParticleType, EmitterDescrContinuous<ExampleParticleType>>;
    using S = EmitterDescrContinuous<ExampleParticleType>;
    test::OneInstance<D, S> system(0.0f, 0.0f, D{{1, 1, -1, -1, 0, 0}, 1, {{1, 1, 2, 2, 0, 0}, 1.0f}},
                                   S{{1, 1, 3, 3, 0, 0}, 1.0f});
    Engine engine;
    system.update(particles::Seconds(1.0f), engine);  // a parent and a side record
    system.update(particles::Seconds(1.0f), engine);  // the parent dies into a burst; new ones
    fw::Surface surface(4, 4, test::black);
    system.draw(surface);
    const std::string picture = test::picture(surface);
    EXPECT_EQ(picture,
              "...#\n"
              "..#.\n"
              ".#..\n"
              "....\n");
    system.draw(surface);
    EXPECT_EQ(test::picture(surface), picture);
    EXPECT_EQ(system.instance().elapsed.seconds(), 2.0f);
    EXPECT_EQ(system.live(), 3u);  // the first parent and side record died
}

}  // namespace
