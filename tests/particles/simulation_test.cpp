// The library through its public interface only: create_simulation, the
// virtual operations and destroy_simulation.

#include "replay.h"

#include <particles/simulation.h>

#include <framework/surface.h>
#include <support/expect_error.h>
#include <support/surface_helpers.h>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct Destroy {
    void operator()(particles::ParticleSimulation* simulation) const noexcept { destroy_simulation(simulation); }
};
using Simulation = std::unique_ptr<particles::ParticleSimulation, Destroy>;

Simulation make() {
    return Simulation(create_simulation());
}

using Pixels = std::set<std::pair<int, int>>;

Pixels drawn(const particles::ParticleSimulation& simulation) {
    fw::Surface surface(256, 256, test::black);
    simulation.draw(surface);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const fw::Color c = surface[x][y];
            if (c != test::black && c != fw::Color{0xFFFFFFFFu}) {
                ADD_FAILURE() << "pixel " << x << ", " << y << " is not white";
            }
        }
    }
    return test::pixels_not(surface, test::black);
}

// The pixels of `count` fresh "fire" records at (x, y), replayed from `engine`.
Pixels fire_pixels(std::mt19937& engine, int count, float x, float y) {
    Pixels pixels;
    for (int i = 0; i < count; ++i) {
        test::uniform(engine, 0.2f, 0.8f);
        const float px = test::uniform(engine, -2.0f, 2.0f) + x;
        const float py = test::uniform(engine, -2.0f, 2.0f) + y;
        test::uniform(engine, -4.0f, 4.0f);
        test::uniform(engine, 0.0f, 50.0f);
        pixels.emplace(static_cast<int>(px), static_cast<int>(py));
    }
    return pixels;
}

TEST(Simulation, ListsTheSixEffectsInOrder) {
    const Simulation simulation = make();
    ASSERT_TRUE(simulation);
    EXPECT_EQ(simulation->system_names(),
              (std::vector<std::string_view>{"example", "fire", "sparks", "swarm", "rain", "firework"}));
}

TEST(Simulation, UnknownNamesThrowAndChangeNothing) {
    const Simulation simulation = make();
    const Simulation twin = make();
    simulation->spawn("fire", 100.0f, 100.0f);
    twin->spawn("fire", 100.0f, 100.0f);
    for (const std::string_view name : {"Fire", "fire ", "fir", "", "FIREWORK"}) {
        test::expect_error<std::invalid_argument>([&] { simulation->spawn(name, 10.0f, 10.0f); },
                                                  "no such ParticleSystem");
    }
    // A different string with the same characters is the same name.
    const std::string copy = std::string("sw") + "arm";
    simulation->spawn(copy, 30.0f, 30.0f);
    twin->spawn("swarm", 30.0f, 30.0f);
    for (int frame = 0; frame < 30; ++frame) {
        simulation->update(particles::Seconds{0.05f});
        twin->update(particles::Seconds{0.05f});
    }
    EXPECT_EQ(drawn(*simulation), drawn(*twin));
}

TEST(Simulation, NothingLiveDrawsNothing) {
    const Simulation simulation = make();
    simulation->update(particles::Seconds{1.0f});
    fw::Surface surface(8, 8, test::ink);
    simulation->draw(surface);
    EXPECT_TRUE(test::pixels_not(surface, test::ink).empty());
    simulation->reset();  // empty: nothing to do
}

// Instances update oldest first from the one shared engine.
TEST(Simulation, FireAfterOneSecondReplaysByHand) {
    const Simulation simulation = make();
    simulation->spawn("fire", 50.0f, 60.0f);
    simulation->spawn("fire", 150.0f, 60.0f);
    simulation->update(particles::Seconds{1.0f});
    std::mt19937 engine;
    Pixels expected = fire_pixels(engine, 20, 50.0f, 60.0f);
    expected.merge(fire_pixels(engine, 20, 150.0f, 60.0f));
    EXPECT_EQ(drawn(*simulation), expected);
}

TEST(Simulation, RainStartsTenAboveTheSpawnPoint) {
    const Simulation simulation = make();
    simulation->spawn("rain", 100.0f, 100.0f);
    simulation->update(particles::Seconds{0.5f});
    std::mt19937 engine;
    Pixels expected;
    for (int i = 0; i < 20; ++i) {
        const float x = test::uniform(engine, -20.0f, 0.0f) + 100.0f;
        engine.discard(2);
        expected.emplace(static_cast<int>(x), 110);
    }
    EXPECT_EQ(drawn(*simulation), expected);
}

TEST(Simulation, FireworkShowsNothingForFourThirdsOfASecond) {
    const Simulation simulation = make();
    simulation->spawn("firework", 128.0f, 20.0f);
    float elapsed = 0.0f;
    const float dt = 1.0f / 60.0f;
    while (true) {
        simulation->update(particles::Seconds{dt});
        elapsed = elapsed + dt;
        if (elapsed * 0.75f >= 1.0f) {
            break;
        }
        ASSERT_TRUE(drawn(*simulation).empty()) << elapsed;
    }
    EXPECT_EQ(drawn(*simulation), (Pixels{{128, 20}}));
    // The rocket rises and, within half a second, bursts far above its start.
    for (int frame = 0; frame < 40; ++frame) {
        simulation->update(particles::Seconds{dt});
    }
    const Pixels burst = drawn(*simulation);
    EXPECT_GT(burst.size(), 20u);
    for (const auto& [x, y] : burst) {
        EXPECT_GT(y, 20);
    }
}

TEST(Simulation, ResetKeepsTheEngineGoing) {
    const Simulation simulation = make();
    simulation->spawn("fire", 50.0f, 50.0f);
    simulation->update(particles::Seconds{1.0f});  // 20 records, 100 outputs
    simulation->reset();
    EXPECT_TRUE(drawn(*simulation).empty());
    simulation->spawn("fire", 80.0f, 90.0f);
    simulation->update(particles::Seconds{0.5f});
    std::mt19937 engine = test::engine_after(100);
    EXPECT_EQ(drawn(*simulation), fire_pixels(engine, 10, 80.0f, 90.0f));
}

TEST(Simulation, SameCallsGiveTheSameParticles) {
    const Simulation a = make();
    const Simulation b = make();
    for (const Simulation* s : {&a, &b}) {
        int i = 0;
        for (const std::string_view name : (*s)->system_names()) {
            (*s)->spawn(name, 40.0f * static_cast<float>(i++) + 20.0f, 128.0f);
        }
    }
    for (int frame = 0; frame < 240; ++frame) {
        const float dt = frame == 0 ? 0.0f : 0.001f * static_cast<float>(10 + frame % 13);
        a->update(particles::Seconds{dt});
        b->update(particles::Seconds{dt});
        if (frame % 20 == 0) {
            ASSERT_EQ(drawn(*a), drawn(*b)) << frame;
        }
    }
    EXPECT_FALSE(drawn(*a).empty());
}

TEST(Simulation, DestroyingNullDoesNothing) {
    destroy_simulation(nullptr);
}

// A step that is not a finite number is refused before anything changes: the
// simulation then goes on exactly as one that never saw it.
TEST(Simulation, StepThatIsNotAFiniteNumberIsRefusedAndChangesNothing) {
    const float steps[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (const float bad : steps) {
        const Simulation refused = make();
        const Simulation plain = make();
        for (const Simulation* simulation : {&refused, &plain}) {
            for (const std::string_view name : (*simulation)->system_names()) {
                (*simulation)->spawn(name, 128.0f, 100.0f);
            }
        }
        for (int frame = 0; frame < 120; ++frame) {
            if (frame == 60) {
                test::expect_error<std::invalid_argument>([&] { refused->update(particles::Seconds(bad)); },
                                                          "time step must be a finite number of seconds");
            }
            refused->update(particles::Seconds(1.0f / 60));
            plain->update(particles::Seconds(1.0f / 60));
            ASSERT_EQ(drawn(*refused), drawn(*plain)) << "step " << bad << ", frame " << frame;
        }
    }
}

}  // namespace
