#include <render/options.h>
#include <render/scenario.h>
#include <render/sheet.h>

#include <support/expect_error.h>
#include <support/surface_helpers.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using fw::Color;
using fw::Surface;
using render::Options;
using render::Spawn;

namespace {

Options scenario(std::vector<Spawn> spawns, int frames) {
    Options options;
    options.spawns = std::move(spawns);
    options.frames = frames;
    options.width = 96;
    options.height = 64;
    return options;
}

Surface render_fresh(const Options& options) {
    const render::SimulationPtr simulation = render::make_simulation();
    return render::render(*simulation, options);
}

// The scenario replayed by hand on a fresh simulation, the way the
// interactive program drives it: spawn, update, and at the end clear and draw.
Surface replay(const Options& options, const std::vector<std::vector<Spawn>>& spawns_by_frame) {
    const render::SimulationPtr simulation = render::make_simulation();
    for (int frame = 0; frame < options.frames; ++frame) {
        if (frame < static_cast<int>(spawns_by_frame.size())) {
            for (const Spawn& spawn : spawns_by_frame[static_cast<std::size_t>(frame)]) {
                simulation->spawn(spawn.name, spawn.x, spawn.y);
            }
        }
        simulation->update(particles::Seconds(options.dt));
    }
    Surface surface(options.width, options.height, Color{});
    simulation->draw(surface);
    return surface;
}

// Same size and same pixels, colours included.
bool same(const Surface& a, const Surface& b) {
    return a.width() == b.width() && a.height() == b.height() &&
           std::equal(a.data(), a.data() + static_cast<std::ptrdiff_t>(a.width()) * a.height(), b.data());
}

// The tile at `index` of a sheet, as a surface of its own.
Surface tile_of(const Surface& sheet, const render::SheetLayout& layout, int index) {
    Surface tile(layout.tile_width, layout.tile_height, Color{});
    const int bottom = layout.height - layout.tile_top(index) - layout.tile_height;
    for (int y = 0; y < tile.height(); ++y) {
        for (int x = 0; x < tile.width(); ++x) {
            tile[x][y] = sheet[layout.tile_left(index) + x][bottom + y];
        }
    }
    return tile;
}

}  // namespace

TEST(Scenario, SpawnsHappenBeforeTheUpdateOfTheirFrameInCommandLineOrder) {
    // Given out of frame order on purpose; within frame 4 the order matters,
    // since both instances draw from the simulation's one random engine.
    const Spawn sparks{"sparks", 30.0f, 40.0f, 4};
    const Spawn fire{"fire", 48.0f, 10.0f, 0};
    const Spawn swarm{"swarm", 60.0f, 30.0f, 4};
    const Spawn rain{"rain", 70.0f, 50.0f, 9};
    const Options options = scenario({sparks, fire, swarm, rain}, 30);
    const Surface rendered = render_fresh(options);
    ASSERT_FALSE(test::pixels_not(rendered, Color{}).empty());
    EXPECT_TRUE(same(rendered, replay(options, {{fire}, {}, {}, {}, {sparks, swarm}, {}, {}, {}, {}, {rain}})));

    const Options swapped = scenario({fire, swarm, sparks, rain}, 30);
    const Surface rendered_swapped = render_fresh(swapped);
    EXPECT_TRUE(same(rendered_swapped, replay(swapped, {{fire}, {}, {}, {}, {swarm, sparks}, {}, {}, {}, {}, {rain}})));
    EXPECT_FALSE(same(rendered_swapped, rendered));
}

TEST(Scenario, TimeStepAndScaleApply) {
    Options options = scenario({{"sparks", 48.0f, 32.0f, 0}, {"fire", 20.0f, 5.0f, 2}}, 12);
    options.dt = 0.025f;
    const Surface plain = render_fresh(options);
    EXPECT_TRUE(same(plain, replay(options, {{{"sparks", 48.0f, 32.0f, 0}}, {}, {{"fire", 20.0f, 5.0f, 2}}})));
    options.scale_power = 2;
    const Surface big = render_fresh(options);
    EXPECT_TRUE(same(big, render::scaled(plain, 2)));
}

TEST(Scenario, SheetTileKShowsTheFrameAfterKUpdates) {
    Options options = scenario({{"sparks", 48.0f, 32.0f, 0}, {"rain", 60.0f, 60.0f, 7}}, 50);
    options.every = 5;
    options.scale_power = 1;
    const Surface sheet = render_fresh(options);
    const render::SheetLayout layout = render::sheet_layout(192, 128, 10);
    ASSERT_EQ(sheet.width(), layout.width);
    ASSERT_EQ(sheet.height(), layout.height);
    EXPECT_EQ(layout.columns, 8);
    EXPECT_EQ(layout.rows, 2);
    for (int index = 0; index < 10; ++index) {
        const int frame = 5 * (index + 1);
        Options single = options;
        single.every = 0;
        single.frames = frame;
        if (frame <= 7) {
            single.spawns.pop_back();
        }
        Surface expected = render_fresh(single);
        render::draw_label(expected, frame);
        EXPECT_TRUE(same(tile_of(sheet, layout, index), expected)) << "tile " << index;
    }
    // Separators between the tiles, black in the empty slots of the last row.
    EXPECT_EQ(sheet[192][0], render::separator_color);
    EXPECT_EQ(sheet[0][128], render::separator_color);
    EXPECT_EQ(sheet[3 * 193 + 50][60], Color{});
}

TEST(Scenario, UnknownNamesAreRefusedBeforeAnythingRuns) {
    for (const std::string name : {"Fire", "fire ", "", "smoke"}) {
        const render::SimulationPtr simulation = render::make_simulation();
        const Options options = scenario({{"fire", 10.0f, 10.0f, 0}, {name, 1.0f, 1.0f, 3}}, 10);
        test::expect_error<std::invalid_argument>([&] { render::render(*simulation, options); },
                                                  "no such ParticleSystem: " + name +
                                                      " (the effects are example, fire, sparks, swarm, rain, "
                                                      "firework; see --list)");
        // The first spawn did not happen either: the simulation is still fresh.
        Surface surface(96, 64, Color{});
        simulation->update(particles::Seconds(0.5f));
        simulation->draw(surface);
        EXPECT_TRUE(test::pixels_not(surface, Color{}).empty()) << name;
    }
}

// However long the name and however many the effects, the message stays a
// line: the name cut as a quote is, the effects named up to a bound.
TEST(Scenario, TheUnknownEffectMessageIsBounded) {
    std::vector<std::string> names;
    names.reserve(40);
    for (int i = 0; i < 40; ++i) {
        names.push_back(std::string("e").append(std::to_string(i)));
    }
    names.back() = std::string(100, 'n');
    const std::vector<std::string_view> views(names.begin(), names.end());
    std::string listed;
    for (int i = 0; i < 32; ++i) {
        listed.append(i == 0 ? "" : ", ").append(names[static_cast<std::size_t>(i)]);
    }
    const std::string expected = "no such ParticleSystem: " + std::string(64, 'x') +
                                 " (cut at 64 of 100000 bytes) (the effects are " + listed + " and 8 more; see --list)";
    EXPECT_EQ(render::unknown_effect_message(std::string(100'000, 'x'), views), expected);
    const std::string_view odd[] = {
        "a\xc2\x85"
        "b",
        std::string_view(names.back())};
    EXPECT_EQ(render::unknown_effect_message("x", odd), "no such ParticleSystem: x (the effects are a\\xc2\\x85b, " +
                                                            std::string(64, 'n') +
                                                            " (cut at 64 of 100 bytes); see --list)");
}
namespace {

// A spawn whose point is off the surface is warned about (its effect may still
// come into view); one off by a fraction of a pixel that truncates onto it is
// not.
TEST(Scenario, SpawnsOutsideTheSurfaceAreNamed) {
    const Options options = scenario(
        {{"fire", 10.0f, 10.0f, 0}, {"rain", -0.5f, 63.9f, 0}, {"sparks", 96.0f, 3.0f, 0}, {"swarm", 5.0f, -1.0f, 1}},
        10);
    EXPECT_EQ(render::spawns_outside(options),
              (std::vector<std::string>{"spawn sparks@96,3 is outside the 96x64 surface",
                                        "spawn swarm@5,-1 is outside the 96x64 surface"}));
}

}  // namespace
