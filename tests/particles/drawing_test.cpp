// Plotting records into a surface: truncation towards zero, the bounds tests
// and positions that no int can hold; painting a look: the blend arithmetic,
// the look at a life step, the square of a size and bands of rows.

#include "fixtures.h"

#include <particles/catalogue.h>
#include <particles/effect.h>
#include <particles/runtime/column_store.h>
#include <particles/runtime/emitter.h>
#include <support/one_instance.h>

#include <framework/surface.h>
#include <support/surface_helpers.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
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

// The plotter tests four records at a time (the ones left over one at a
// time): each position at and around the bounds, not a number, infinite or
// beyond the int range is put at every place of a run of four whose other
// records are off the surface, and every way of plotting white pixels (the
// whole surface, shared, in bands of rows, from columns and from records)
// must light exactly the pixel that the test of the truncated position alone
// gives, or none.
TEST(Plot, EveryPlaceOfARunOfFourTestsTheBoundsAsOneRecordAlone) {
    constexpr int width = 7;
    constexpr int height = 5;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> values{-1.0f,      -0.99999994f, -0.0f,         0.0f,           1e-40f, 0.5f, 3.7f,
                                    4.9999995f, 5.0f,         6.9999995f,    7.0f,           nan,    inf,  -inf,
                                    3e9f,       -3e9f,        2147483648.0f, -2147483648.0f, 1e30f};
    // The pixel that truncating (x, y) gives, when it is on the surface.
    const auto expected = [&](float x, float y) {
        fw::Surface surface(width, height, test::black);
        const double tx = std::trunc(static_cast<double>(x));
        const double ty = std::trunc(static_cast<double>(y));
        if (tx >= 0.0 && tx < width && ty >= 0.0 && ty < height) {
            surface[static_cast<int>(tx)][static_cast<int>(ty)] = white;
        }
        return test::picture(surface);
    };
    enum class Way { whole, shared, bands, records };
    const auto plotted = [&](Way way, const std::vector<float>& xs, const std::vector<float>& ys, std::size_t begin) {
        fw::Surface surface(width, height, test::black);
        std::vector<ExampleParticle> records;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            records.push_back(ExampleParticle{xs[i], ys[i], 0, 0, 0, 0});
        }
        switch (way) {
        case Way::whole:
            Plotter(surface, false).columns(xs.data(), ys.data(), begin, xs.size());
            break;
        case Way::shared:
            Plotter(surface, true).columns(xs.data(), ys.data(), begin, xs.size());
            break;
        case Way::bands:
            Plotter(surface, 0, 2).columns(xs.data(), ys.data(), begin, xs.size());
            Plotter(surface, 2, height).columns(xs.data(), ys.data(), begin, xs.size());
            break;
        case Way::records:
            Plotter(surface, false).records(records.data(), begin, records.size());
            break;
        }
        return test::picture(surface);
    };
    // Every run full: a record on each pixel of a checkerboard, row by row.
    std::vector<float> xs;
    std::vector<float> ys;
    fw::Surface board(width, height, test::black);
    for (int py = 0; py < height; ++py) {
        for (int px = (py % 2); px < width; px += 2) {
            xs.push_back(static_cast<float>(px) + 0.75f);
            ys.push_back(static_cast<float>(py) + 0.25f);
            board[px][py] = white;
        }
    }
    for (const Way way : {Way::whole, Way::shared, Way::bands, Way::records}) {
        EXPECT_EQ(plotted(way, xs, ys, 0), test::picture(board)) << static_cast<int>(way);
    }
    for (const float x : values) {
        for (const float y : values) {
            const std::string picture = expected(x, y);
            // Runs of four from `begin`, then one left over: the position at
            // each place of the first run and as the one left over.
            for (std::size_t place = 0; place < 5; ++place) {
                for (const std::size_t begin : {std::size_t{0}, std::size_t{1}}) {
                    std::vector<float> xs(begin + 5, nan);
                    std::vector<float> ys(begin + 5, -inf);
                    xs[begin + place] = x;
                    ys[begin + place] = y;
                    for (const Way way : {Way::whole, Way::shared, Way::bands, Way::records}) {
                        EXPECT_EQ(plotted(way, xs, ys, begin), picture) << x << ", " << y << " at " << place << " from "
                                                                        << begin << ", way " << static_cast<int>(way);
                    }
                }
            }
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

// -- Painting -----------------------------------------------------------------

fw::Color rgba(int r, int g, int b, int a) {
    return {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b),
            static_cast<std::uint8_t>(a)};
}

// Each case worked out by hand from the documented sums (effect/blend.h).
TEST(Paint, BlendsInEightBitWholeNumbers) {
    struct Case {
        BlendMode mode = BlendMode::over;
        fw::Color below;
        Rgba8 colour{};
        fw::Color expected;
    };
    const Case cases[] = {
        // An opaque colour replaces the pixel, alpha included.
        {BlendMode::over, rgba(200, 100, 50, 0), {10, 20, 30, 255}, rgba(10, 20, 30, 255)},
        // A transparent one leaves it.
        {BlendMode::over, rgba(200, 100, 50, 77), {10, 20, 30, 0}, rgba(200, 100, 50, 77)},
        // Half: (255 * 128 + 127) / 255 = 128, (255 * 127 + 127) / 255 = 127,
        // (100 * 128 + 100 * 127 + 127) / 255 = 100.
        {BlendMode::over, rgba(0, 255, 100, 0), {255, 0, 100, 128}, rgba(128, 127, 100, 128)},
        // Rounded to the nearest: (1 * 1 + 254 * 254) / 255 = 253.01 -> 253;
        // alpha (255 * 1 + 255 * 254) / 255 = 255.
        {BlendMode::over, rgba(254, 254, 254, 255), {1, 1, 1, 1}, rgba(253, 253, 253, 255)},
        // Added, each channel at most 255.
        {BlendMode::additive, rgba(200, 100, 50, 255), {100, 100, 100, 255}, rgba(255, 200, 150, 255)},
        // Added at half: (255 * 128 + 127) / 255 = 128 to each colour channel, 128 to alpha.
        {BlendMode::additive, rgba(0, 10, 250, 0), {255, 255, 255, 128}, rgba(128, 138, 255, 128)},
        // Nothing added by a transparent colour.
        {BlendMode::additive, rgba(1, 2, 3, 4), {255, 255, 255, 0}, rgba(1, 2, 3, 4)},
    };
    for (const Case& c : cases) {
        const fw::Color out = c.mode == BlendMode::over ? blend<BlendMode::over>(c.below, c.colour)
                                                        : blend<BlendMode::additive>(c.below, c.colour);
        EXPECT_EQ(out.packed(), c.expected.packed()) << static_cast<int>(c.mode) << ": " << int{c.colour.red} << ", "
                                                     << int{c.colour.alpha} << " onto " << c.below.packed();
    }
}

// The look at a life step: the values worked out in single precision by hand
// from the documented order of the operations.
TEST(Paint, LookAtALifeStep) {
    constexpr ParticleType type{
        Lifetime<Constant>{.lifetime = {1.0f}},
        Position<Constant, Constant>{.x = {0.0f}, .y = {0.0f}},
        ColourOverLife{ColourStop{0.0f, {0, 0, 0}}, ColourStop{0.5f, {255, 100, 0}}, ColourStop{0.5f, {0, 0, 255}},
                       ColourStop{1.0f, {0, 0, 0, 0}}},
        Size{.start = 1.0f, .end = 3.5f},
    };
    struct Case {
        float age;
        Rgba8 colour;
        int size;
    };
    const Case cases[] = {
        {-0.5f, {0, 0, 0, 255}, 1},             // below 0: step 0
        {0.0f, {0, 0, 0, 255}, 1},              // the first stop
        {0.2f, {102, 40, 0, 255}, 1},           // step 51, t = 0.2: 0.4 of the way
        {127.9f / 256, {254, 100, 0, 255}, 2},  // step 127, just before the sharp step
        {128.0f / 256, {0, 0, 254, 254}, 2},    // step 128, just after it
        {0.9999f, {0, 0, 0, 0}, 3},             // step 255, the last stop
    };
    for (const Case& c : cases) {
        const int k = life_step(c.age);
        EXPECT_EQ(type.look().colour_at(k, 0), c.colour) << c.age;
        EXPECT_EQ(type.look().size_at(k), c.size) << c.age;
    }
    // A fade from 1 to 0 at step 128: opacity 127 of 255, and the alpha
    // (255 * 127 + 127) / 255 = 127. A mix at weight 128: (255 * 128 + 127) / 255.
    constexpr ParticleType faded{
        Lifetime<Constant>{.lifetime = {1.0f}},
        Position<Constant, Constant>{.x = {0.0f}, .y = {0.0f}},
        ColourBetween{.from = {0, 0, 0, 255}, .to = {255, 255, 255, 255}},
        Fade{},
    };
    EXPECT_EQ(faded.look().colour_at(128, 128), (Rgba8{128, 128, 128, 127}));
    EXPECT_EQ(faded.look().colour_at(0, 0), (Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(faded.look().colour_at(255, 255), (Rgba8{255, 255, 255, 0}));
    // The weight is the top 8 bits of one engine output.
    Engine engine;
    Engine copy = engine;
    const auto record = faded.make_particle(engine);
    EXPECT_EQ(get<ColourMixData>(record).weight, static_cast<float>(copy() >> 24));
    EXPECT_EQ(engine, copy);
}

// The square of a size around the particle's own pixel, cut at the edges and
// at a band's rows; nothing for a particle whose own pixel is off the surface.
TEST(Paint, SquaresAroundTheParticlesPixel) {
    constexpr ParticleType square{
        Lifetime<Constant>{.lifetime = {1.0f}},
        Position<Constant, Constant>{.x = {0.0f}, .y = {0.0f}},
        Colour{.colour = {255, 0, 0}},
        Size{.start = 3.0f, .end = 3.0f},
    };
    constexpr ParticleType even{
        Lifetime<Constant>{.lifetime = {1.0f}},
        Position<Constant, Constant>{.x = {0.0f}, .y = {0.0f}},
        Colour{.colour = {255, 0, 0}},
        Size{.start = 2.0f, .end = 2.0f},
    };
    const auto draw = [](const auto& type, const std::vector<Vec2>& points, int band_begin = 0, int band_end = 5) {
        ColumnStore<std::remove_cvref_t<decltype(type)>> store(type);
        Engine engine;
        for (const Vec2 p : points) {
            auto record = type.make_particle(engine);
            get<PositionData>(record) = PositionData{p.x, p.y};
            store.push_back(record);
        }
        fw::Surface surface(6, 5, test::black);
        store.plot(0, store.size(), Plotter(surface, band_begin, band_end));
        return test::picture(surface);
    };
    EXPECT_EQ(draw(square, {{2.5f, 2.9f}}),
              "......\n"
              ".###..\n"
              ".###..\n"
              ".###..\n"
              "......\n");
    // Below and left of the centre for an even size; cut at the edges; the
    // pixel of (-0.5, y) is column 0, and (-1.5, y) is off the surface.
    EXPECT_EQ(draw(even, {{1.0f, 0.5f}, {5.5f, 4.5f}, {-0.5f, 2.0f}, {-1.5f, 0.0f}}),
              ".....#\n"
              "##....\n"
              "##....\n"
              ".##...\n"
              ".##...\n");
    // A band of rows 1 and 2 alone.
    EXPECT_EQ(draw(square, {{2.5f, 2.9f}, {0.0f, 0.0f}}, 1, 3),
              "......\n"
              "......\n"
              ".###..\n"
              "####..\n"
              "......\n");
}

// A band's plotter writes the white pixels of its rows alone.
TEST(Paint, BandsOfRowsSplitTheWhitePixels) {
    std::vector<ExampleParticle> records;
    records.reserve(6);
    for (int y = 0; y < 5; ++y) {
        records.push_back(ExampleParticle{static_cast<float>(y), static_cast<float>(y) + 0.5f, 0, 0, 0, 0});
    }
    records.push_back(ExampleParticle{4.0f, -0.5f, 0, 0, 0, 0});
    fw::Surface surface(5, 5, test::black);
    const Plotter band(surface, 0, 2);
    band.records(records.data(), 0, records.size());
    EXPECT_EQ(test::picture(surface),
              ".....\n"
              ".....\n"
              ".....\n"
              ".#...\n"
              "#...#\n");
    const Plotter rest(surface, 2, 5);
    rest.records(records.data(), 0, records.size());
    fw::Surface whole(5, 5, test::black);
    plot(records, whole);
    EXPECT_EQ(test::picture(surface), test::picture(whole));
}

}  // namespace
