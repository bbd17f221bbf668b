// The library through its public interface only: create_simulation, the
// virtual operations and destroy_simulation.

#include "replay.h"

#include <particles/simulation.h>

#include <framework/surface.h>
#include <support/expect_error.h>
#include <support/surface_helpers.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The slot of a virtual operation in the Itanium C++ ABI, from its member
// pointer: one more than its byte offset in the virtual table.
template <class F>
std::ptrdiff_t slot_of(F member) {
    static_assert(sizeof(F) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t words[2];
    std::memcpy(words, &member, sizeof words);
    EXPECT_EQ(words[0] % static_cast<std::ptrdiff_t>(sizeof(void*)), 1) << "not a virtual operation";
    return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// Where every operation of the interface sits in its virtual table: the
// first five where the first version put them, the destructor's two after
// them (5 and 6, which no member pointer can name), then every operation
// added since, in the order added. A new operation declared anywhere but at
// the end moves one of these.
TEST(Interface, EveryOperationKeepsItsSlot) {
    using S = particles::ParticleSimulation;
    EXPECT_EQ(slot_of(&S::system_names), 0);
    EXPECT_EQ(slot_of(&S::spawn), 1);
    EXPECT_EQ(slot_of(&S::reset), 2);
    EXPECT_EQ(slot_of(&S::update), 3);
    EXPECT_EQ(slot_of(&S::draw), 4);
    EXPECT_EQ(slot_of(&S::set_thread_count), 7);
    EXPECT_EQ(slot_of(&S::read_particles), 8);
    EXPECT_EQ(slot_of(&S::spawn_instance), 9);
    EXPECT_EQ(slot_of(&S::move_instance), 10);
    EXPECT_EQ(slot_of(&S::stop_instance), 11);
    EXPECT_EQ(slot_of(&S::remove_instance), 12);
    EXPECT_EQ(slot_of(&S::instance_alive), 13);
    EXPECT_EQ(slot_of(&S::read_particle_looks), 14);
}

using Simulation = particles::SimulationHandle;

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

// Every read, gathered batch by batch.
class Gather final : public particles::ParticleReader {
public:
    void read(std::span<const particles::LiveParticle> batch) override {
        EXPECT_GE(batch.size(), 1u);
        EXPECT_LE(batch.size(), 256u);
        particles.insert(particles.end(), batch.begin(), batch.end());
        ++batches;
    }

    std::vector<particles::LiveParticle> particles;
    int batches = 0;
};

std::vector<particles::LiveParticle> read_all(const particles::ParticleSimulation& simulation) {
    Gather gather;
    simulation.read_particles(gather);
    return std::move(gather.particles);
}

// Bit for bit: a float position or age that differs only in its sign or
// payload is still a difference.
bool same(const particles::LiveParticle& a, const particles::LiveParticle& b) {
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.age) == bits(b.age) && a.effect == b.effect &&
           a.instance == b.instance;
}

bool same(const std::vector<particles::LiveParticle>& a, const std::vector<particles::LiveParticle>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto& p, const auto& q) { return same(p, q); });
}

// The pixels that the particles read would light, as draw lights them.
Pixels plotted(const std::vector<particles::LiveParticle>& particles) {
    Pixels pixels;
    for (const particles::LiveParticle& p : particles) {
        if (p.x > -1.0f && p.x < 256.0f && p.y > -1.0f && p.y < 256.0f) {
            pixels.emplace(static_cast<int>(p.x), static_cast<int>(p.y));
        }
    }
    return pixels;
}

// Instances of several effects, some near the edges, run until the firework
// has burst and the example's chains have split.
void busy_scene(particles::ParticleSimulation& simulation) {
    simulation.spawn("fire", 60.0f, 30.0f);
    simulation.spawn("sparks", 250.0f, 128.0f);
    simulation.spawn("firework", 128.0f, 20.0f);
    simulation.spawn("fire", 120.0f, 200.0f);
    simulation.spawn("example", 128.0f, 128.0f);
    simulation.spawn("sparks", 30.0f, 180.0f);
    simulation.spawn("sparks", 200.0f, 60.0f);
    simulation.spawn("rain", 80.0f, 250.0f);
    for (int frame = 0; frame < 150; ++frame) {
        simulation.update(particles::Seconds{1.0f / 60.0f});
    }
}

TEST(ReadParticles, ReadsWhatDrawPlotsWithEffectInstanceAndAge) {
    const Simulation simulation = make();
    EXPECT_TRUE(read_all(*simulation).empty());
    busy_scene(*simulation);
    Gather gather;
    simulation->read_particles(gather);
    const std::vector<particles::LiveParticle>& seen = gather.particles;
    EXPECT_GT(gather.batches, 1);
    EXPECT_EQ(plotted(seen), drawn(*simulation));
    // fire, sparks, firework, fire, example, sparks, sparks, rain
    const std::uint32_t effect_of[] = {1, 2, 5, 1, 0, 2, 2, 4};
    std::set<std::uint32_t> instances;
    bool off_surface = false;
    for (const particles::LiveParticle& p : seen) {
        ASSERT_LT(p.instance, std::size(effect_of));
        EXPECT_EQ(p.effect, effect_of[p.instance]);
        EXPECT_GE(p.age, 0.0f);
        EXPECT_LT(p.age, 1.0f);
        instances.insert(p.instance);
        off_surface = off_surface || p.x >= 256.0f;
    }
    EXPECT_EQ(instances.size(), std::size(effect_of));
    EXPECT_TRUE(off_surface) << "the sparks at the right edge should send some off the surface";
    // Reading changes nothing: the same again, and the same as a twin's.
    EXPECT_TRUE(same(read_all(*simulation), seen));
    const Simulation twin = make();
    busy_scene(*twin);
    EXPECT_TRUE(same(read_all(*twin), seen));
}

TEST(ReadParticles, InstancesCountFromTheOldestAgainAfterReset) {
    const Simulation simulation = make();
    simulation->spawn("fire", 100.0f, 100.0f);
    simulation->spawn("rain", 100.0f, 200.0f);
    simulation->update(particles::Seconds{0.5f});
    simulation->reset();
    EXPECT_TRUE(read_all(*simulation).empty());
    simulation->spawn("sparks", 100.0f, 100.0f);
    simulation->spawn("sparks", 200.0f, 100.0f);
    simulation->update(particles::Seconds{0.25f});
    std::set<std::uint32_t> instances;
    for (const particles::LiveParticle& p : read_all(*simulation)) {
        EXPECT_EQ(p.effect, 2u);
        // Each instance's records around its own spawn point (sparks move
        // less than 40 pixels in a quarter of a second).
        EXPECT_LT(std::abs(p.x - (p.instance == 0 ? 100.0f : 200.0f)), 40.0f) << p.instance;
        instances.insert(p.instance);
    }
    EXPECT_EQ(instances, (std::set<std::uint32_t>{0, 1}));
}

TEST(ReadParticles, AgesRunBackBelowZeroReadAsZero) {
    const Simulation simulation = make();
    simulation->spawn("swarm", 128.0f, 128.0f);
    simulation->update(particles::Seconds{0.5f});
    simulation->update(particles::Seconds{-0.75f});
    const std::vector<particles::LiveParticle> seen = read_all(*simulation);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& p) { return p.age == 0.0f; }));
}

TEST(ReadParticles, ReaderExceptionLeavesAtOnceAndChangesNothing) {
    const Simulation simulation = make();
    busy_scene(*simulation);
    const std::vector<particles::LiveParticle> before = read_all(*simulation);
    int calls = 0;
    EXPECT_THROW(particles::for_each_particle(*simulation,
                                              [&](const particles::LiveParticle&) {
                                                  if (++calls == 260) {
                                                      throw std::runtime_error("reader failed");
                                                  }
                                              }),
                 std::runtime_error);
    EXPECT_EQ(calls, 260);
    EXPECT_TRUE(same(read_all(*simulation), before));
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
