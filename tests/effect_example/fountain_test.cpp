// The guide's seventh effect, "fountain", registered after the library's six
// in a simulation of this test only: it must compile, join the catalogue, and
// behave as the guide says. Also keeps the guide's copy of its code in step.

#include "fountain.h"

#include <particles/catalogue.h>
#include "particles/replay.h"
#include "register_catalogue.h"
#include "simulation_impl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

namespace catalogue = particles::detail::catalogue;
using particles::detail::AccelerationData;
using particles::detail::DragData;
using particles::detail::LifetimeData;
using particles::detail::PositionData;
using particles::detail::TypeList;
using particles::detail::VelocityData;

// The data lists the guide derives from the component order.
static_assert(std::is_same_v<catalogue::DropParticle::Data,
                             TypeList<LifetimeData, PositionData, VelocityData, AccelerationData>>);
static_assert(
    std::is_same_v<catalogue::SplashParticle::Data, TypeList<LifetimeData, VelocityData, PositionData, DragData>>);

// Every live fountain of a simulation, with their records.
using FountainPool = particles::detail::EffectPool<catalogue::FountainEmitter>;

// The splashes of every fountain: the records of the pool's store.
std::vector<catalogue::SplashParticle::Particle> splashes_of(const FountainPool& pool) {
    const auto& store = std::get<0>(pool.stores());
    std::vector<catalogue::SplashParticle::Particle> splashes;
    for (std::size_t i = 0; i < store.size(); ++i) {
        splashes.push_back(store.record(i));
    }
    return splashes;
}

constexpr float nozzle_x = 128.0f;
constexpr float nozzle_y = 16.0f;

class FountainTest : public ::testing::Test {
protected:
    FountainTest() {
        particles::detail::register_catalogue(simulation);
        simulation.register_system(catalogue::fountain);
    }

    // The pool of the fountain's instances, which the last spawn added to.
    FountainPool& spawned() {
        auto* pool = dynamic_cast<FountainPool*>(simulation.pools.at(simulation.order.back()).get());
        EXPECT_NE(pool, nullptr) << "spawn did not make the fountain's instance type";
        return *pool;
    }

    particles::ParticleSimulationImpl simulation;
};

TEST_F(FountainTest, JoinsTheCatalogueAfterTheSixEffects) {
    const std::vector<std::string_view> expected{"example", "fire", "sparks", "swarm", "rain", "firework", "fountain"};
    EXPECT_EQ(simulation.system_names(), expected);

    simulation.spawn("fountain", nozzle_x, nozzle_y);
    ASSERT_EQ(simulation.instance_count(), 1u);
    EXPECT_EQ(spawned().instances(), 1u);
}

TEST_F(FountainTest, FirstUpdateThrowsDropsFromTheNozzle) {
    simulation.spawn("fountain", nozzle_x, nozzle_y);
    FountainPool& fountain = spawned();
    simulation.update(particles::Seconds{0.5f});

    const auto& emitter = std::get<0>(fountain.instance_list().back().emitters);
    const auto& drops = emitter.parent.particles;
    ASSERT_EQ(drops.size(), 15u);  // 0.5 s at 30 a second
    EXPECT_TRUE(splashes_of(fountain).empty());
    const float tan_10_degrees = std::tan(10.0f * 3.1415927f / 180.0f);
    for (std::size_t i = 0; i < drops.size(); ++i) {
        SCOPED_TRACE("drop " + std::to_string(i));
        const auto& drop = drops[i];
        EXPECT_EQ(drop.age, 0.0f);  // not advanced in the frame it was made in
        EXPECT_GE(drop.inv_lifetime, 1.0f / 1.5f);
        EXPECT_LE(drop.inv_lifetime, 1.0f / 1.3f);
        const auto& position = drop.get<PositionData>();
        EXPECT_EQ(position.y, nozzle_y);
        EXPECT_GE(position.x, nozzle_x - 1.5f);
        EXPECT_LE(position.x, nozzle_x + 1.5f);
        const auto& velocity = drop.get<VelocityData>();
        const float speed = std::hypot(velocity.x, velocity.y);
        EXPECT_GE(speed, 150.0f - 1e-3f);
        EXPECT_LE(speed, 170.0f + 1e-3f);
        EXPECT_GT(velocity.y, 0.0f);
        EXPECT_LE(std::abs(velocity.x), velocity.y * tan_10_degrees + 1e-3f);
        EXPECT_EQ(drop.get<AccelerationData>().x, 0.0f);
        EXPECT_EQ(drop.get<AccelerationData>().y, -220.0f);
    }

    // Four draws a drop: lifetime, position x, speed, angle.
    std::mt19937 expected_engine;
    expected_engine.discard(15ULL * 4);
    EXPECT_TRUE(test::same_position(simulation.engine, expected_engine));
}

TEST_F(FountainTest, EveryDropThatComesDownSplashesIntoFive) {
    simulation.spawn("fountain", nozzle_x, nozzle_y);
    FountainPool& fountain = spawned();
    const auto& emitter = std::get<0>(fountain.instance_list().back().emitters);
    const auto& drops = emitter.parent.particles;

    int died_in_all = 0;
    for (int frame = 0; frame < 120; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const int live_before = static_cast<int>(drops.size());
        const std::int64_t emitted_before = emitter.parent.emitted;
        simulation.update(particles::Seconds{1.0f / 30.0f});
        const auto died = static_cast<int>(live_before + (emitter.parent.emitted - emitted_before) -
                                           static_cast<std::int64_t>(drops.size()));

        // Splashes made this frame have age 0 and come in fives, each five at
        // the one point where its drop died.
        std::map<std::pair<float, float>, int> new_splashes;
        int new_splash_count = 0;
        for (const auto& splash : splashes_of(fountain)) {
            if (splash.age != 0.0f) {
                continue;
            }
            ++new_splash_count;
            const auto& p = splash.get<PositionData>();
            ++new_splashes[{p.x, p.y}];
            const auto& v = splash.get<VelocityData>();
            const float speed = std::hypot(v.x, v.y);
            EXPECT_GE(speed, 20.0f - 1e-3f);
            EXPECT_LE(speed, 40.0f + 1e-3f);
            EXPECT_GE(v.y, -1e-3f);  // the upper half circle
        }
        EXPECT_EQ(new_splash_count, 5 * died);
        for (const auto& [point, count] : new_splashes) {
            EXPECT_EQ(count % 5, 0) << "at " << point.first << ", " << point.second;
        }
        died_in_all += died;
    }
    // Drops live at most 1.5 s: in 4 s those of the first 2.5 s have all died.
    EXPECT_GE(died_in_all, 75);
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
    EXPECT_NE(guide.find("simulation.register_system(catalogue::fountain);"), std::string::npos);
}

}  // namespace
