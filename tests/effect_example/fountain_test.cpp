// The guide's worked example, "fountain", as its reader builds it: compiled
// here from the public headers, run by the shared library in a simulation
// made with make_simulation, and seen through read_particles alone. It must
// follow the catalogue, draw and move its drops as the guide says, splash
// where they come down, and the guide must show its code verbatim.

#include "fountain.h"

#include <particles/effects.h>
#include <particles/plugin.h>
#include <particles/simulation.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// The guide's plugin source, compiled into the test: its entry point is
// called directly below.
EMBERFX_EFFECTS_PLUGIN(my::fountain)

namespace {

using particles::detail::AccelerationData;
using particles::detail::DragData;
using particles::detail::LifetimeData;
using particles::detail::PositionData;
using particles::detail::TypeList;
using particles::detail::VelocityData;

// The data lists the guide derives from the component order.
static_assert(
    std::is_same_v<my::DropParticle::Data, TypeList<LifetimeData, PositionData, VelocityData, AccelerationData>>);
static_assert(std::is_same_v<my::SplashParticle::Data, TypeList<LifetimeData, VelocityData, PositionData, DragData>>);

constexpr float nozzle_x = 128.0f;
constexpr float nozzle_y = 16.0f;
// The fountain's index in system_names(): after the catalogue's six.
constexpr std::uint32_t fountain_index = 6;

// What read_particles shows of a particle: its position and age.
using Seen = std::tuple<float, float, float>;

std::vector<Seen> read_sorted(const particles::ParticleSimulation& simulation) {
    std::vector<Seen> seen;
    particles::for_each_particle(simulation, [&](const particles::LiveParticle& p) {
        EXPECT_EQ(p.effect, fountain_index);
        EXPECT_EQ(p.instance, 0u);
        seen.emplace_back(p.x, p.y, p.age);
    });
    std::sort(seen.begin(), seen.end());
    return seen;
}

particles::SimulationHandle spawned_fountain() {
    particles::SimulationHandle simulation = particles::make_simulation(my::fountain);
    simulation->spawn("fountain", nozzle_x, nozzle_y);
    return simulation;
}

TEST(Fountain, FollowsTheCatalogueSixEffects) {
    const particles::SimulationHandle simulation = particles::make_simulation(my::fountain);
    const std::vector<std::string_view> expected{"example", "fire", "sparks", "swarm", "rain", "firework", "fountain"};
    EXPECT_EQ(simulation->system_names(), expected);
    simulation->spawn("fountain", nozzle_x, nozzle_y);
    simulation->update(particles::Seconds{0.1f});
    EXPECT_EQ(read_sorted(*simulation).size(), 3u);  // 0.1 s at 30 a second
}

// A drop as the guide describes it, made from the engine's outputs in the
// order the guide gives and advanced with the same float operations.
struct Drop {
    float x;
    float y;
    float vx;
    float vy;
    float inv_lifetime;
    float age = 0.0f;

    // Four engine outputs: the lifetime, the x offset, the speed, the angle.
    static Drop drawn(std::mt19937& engine) {
        const float lifetime = particles::Random{1.3f, 1.5f}.draw(engine);
        const float offset = particles::Random{-1.5f, 1.5f}.draw(engine);
        const particles::Vec2 v = particles::Polar{150.0f, 170.0f, 1.3962634f, 1.7453293f}.draw(engine);
        return Drop{offset + nozzle_x, 0.0f + nozzle_y, v.x, v.y, 1.0f / lifetime};
    }

    // The data list's order: the lifetime, then the position moves with the
    // velocity, then gravity changes the velocity.
    void advance(float dt) {
        age = age + inv_lifetime * dt;
        x = x + vx * dt;
        y = y + vy * dt;
        vx = vx + 0.0f * dt;
        vy = vy + -220.0f * dt;
    }

    Seen seen() const { return {x, y, age}; }
};

TEST(Fountain, DrawsAndMovesItsDropsAsTheGuideSays) {
    const particles::SimulationHandle simulation = spawned_fountain();
    // The simulation's engine is std::mt19937's sequence from its default seed.
    std::mt19937 engine;
    std::vector<Drop> drops;
    drops.reserve(16);

    // 15 drops (0.5 s at 30 a second), still at the nozzle: a particle is
    // first advanced in the frame after the one it was made in.
    simulation->update(particles::Seconds{0.5f});
    for (int i = 0; i < 15; ++i) {
        drops.push_back(Drop::drawn(engine));
    }
    const auto expected = [&] {
        std::vector<Seen> seen;
        seen.reserve(drops.size());
        for (const Drop& drop : drops) {
            seen.push_back(drop.seen());
        }
        std::sort(seen.begin(), seen.end());
        return seen;
    };
    ASSERT_EQ(read_sorted(*simulation), expected());

    // 0.02 s: the drops move with the velocity they were made with; no new
    // drop (15.6 owed).
    simulation->update(particles::Seconds{0.02f});
    for (Drop& drop : drops) {
        drop.advance(0.02f);
    }
    ASSERT_EQ(read_sorted(*simulation), expected());

    // 0.02 s more: now with gravity's first change to the velocity; the
    // 16th drop appears at the nozzle from the next four outputs.
    simulation->update(particles::Seconds{0.02f});
    for (Drop& drop : drops) {
        drop.advance(0.02f);
    }
    drops.push_back(Drop::drawn(engine));
    EXPECT_EQ(read_sorted(*simulation), expected());
}

TEST(Fountain, EveryDropThatComesDownSplashesIntoFive) {
    const particles::SimulationHandle simulation = spawned_fountain();
    constexpr float dt = 1.0f / 30.0f;
    // A splash's age after its first frame: its lifetime is a constant.
    const float splash_age = 0.0f + (1.0f / 0.3f) * dt;

    float elapsed = 0.0f;  // as the emitter sums it
    int owed_before = 0;
    int died_in_all = 0;
    std::vector<std::pair<float, float>> bursts_before;  // last frame's burst points
    for (int frame = 0; frame < 120; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        simulation->update(particles::Seconds{dt});
        elapsed = elapsed + dt;
        const int owed = static_cast<int>(elapsed * 30.0f);

        // What this frame made has age 0: the new drops, each alone at the
        // nozzle's height, and the splashes, five at each point where a drop
        // died.
        std::map<std::pair<float, float>, int> born;
        std::vector<std::pair<float, float>> first_frame_splashes;
        particles::for_each_particle(*simulation, [&](const particles::LiveParticle& p) {
            if (p.age == 0.0f) {
                ++born[{p.x, p.y}];
            } else if (p.age == splash_age) {
                first_frame_splashes.emplace_back(p.x, p.y);
            }
        });
        int new_drops = 0;
        std::vector<std::pair<float, float>> bursts;
        for (const auto& [point, count] : born) {
            if (count == 1 && point.second == nozzle_y) {
                EXPECT_LE(std::abs(point.first - nozzle_x), 1.5f);
                ++new_drops;
                continue;
            }
            EXPECT_EQ(count % 5, 0) << "at " << point.first << ", " << point.second;
            // Near the nozzle's height: the guide's arcs end from about 25
            // pixels below it to 35 above.
            EXPECT_LE(std::abs(point.second - nozzle_y), 40.0f) << "at " << point.first << ", " << point.second;
            died_in_all += count / 5;
            bursts.push_back(point);
        }
        EXPECT_EQ(new_drops, owed - owed_before);
        owed_before = owed;
        if (frame < 38) {
            EXPECT_TRUE(bursts.empty()) << "a drop died before 1.3 s";
        }

        // Last frame's splashes have moved once, by their first velocity: 20
        // to 40 pixels a second, up and outwards from a burst point.
        for (const auto& splash : first_frame_splashes) {
            const bool from_a_burst = std::any_of(bursts_before.begin(), bursts_before.end(), [&](const auto& point) {
                const float distance = std::hypot(splash.first - point.first, splash.second - point.second);
                return distance >= 20.0f * dt - 1e-3f && distance <= 40.0f * dt + 1e-3f &&
                       splash.second >= point.second - 1e-3f;
            });
            EXPECT_TRUE(from_a_burst) << "splash at " << splash.first << ", " << splash.second;
        }
        EXPECT_EQ(first_frame_splashes.size(), 5 * bursts_before.size());
        bursts_before = bursts;
    }
    // Drops live at most 1.5 s: in 4 s those of the first 2.5 s have all died.
    EXPECT_GE(died_in_all, 75);
}

// The guide's plugin hands over the fountain compiled here.
TEST(Fountain, PluginEntryPointGivesTheSameFountain) {
    const particles::EffectSet* const sets[] = {emberfx_effects_plugin()};
    const particles::SimulationHandle from_plugin = particles::make_simulation(std::span(sets));
    ASSERT_EQ(from_plugin->system_names().back(), "fountain");
    const particles::SimulationHandle direct = spawned_fountain();
    from_plugin->spawn("fountain", nozzle_x, nozzle_y);
    for (int frame = 0; frame < 60; ++frame) {
        direct->update(particles::Seconds{1.0f / 30.0f});
        from_plugin->update(particles::Seconds{1.0f / 30.0f});
    }
    EXPECT_EQ(read_sorted(*from_plugin), read_sorted(*direct));
}

// The text between "guide: fountain begin" and "guide: fountain end" in a file.
std::string marked_block(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::string line;
    std::string block;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.find("guide: fountain end") != std::string::npos) {
            return block;
        }
        if (inside) {
            block += line + '\n';
        }
        if (line.find("guide: fountain begin") != std::string::npos) {
            inside = true;
        }
    }
    ADD_FAILURE() << path << " has no complete \"guide: fountain\" block";
    return block;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FountainGuide, ShowsTheCodeThatIsCompiledHere) {
    const std::string code = marked_block(EMBERFX_FOUNTAIN_HEADER);
    ASSERT_FALSE(code.empty());
    const std::string guide = file_text(EMBERFX_GUIDE);
    EXPECT_NE(guide.find("```cpp\n" + code + "```\n"), std::string::npos)
        << "docs/writing-an-effect.md must show tests/effect_example/fountain.h's definition verbatim";
    // The two lines that run it, as this test does.
    EXPECT_NE(guide.find("particles::make_simulation(my::fountain)"), std::string::npos);
    EXPECT_NE(guide.find("EMBERFX_EFFECTS_PLUGIN(my::fountain)"), std::string::npos);
}

}  // namespace
