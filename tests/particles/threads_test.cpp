// Threads through the public interface: every thread count gives the same
// pictures and reads the same particles in the same order, frame after
// frame, as one thread; the count is checked; and the
// environment's EMBERFX_THREADS is read, or refused, at creation.
//
// The scene is large enough for the stores to be split between threads
// (several thousand records of each continuous effect; the simulation is told
// to split scenes this small, which by itself it leaves to one thread), and it
// changes while it runs: spawns between frames, a reset, uneven steps, a step
// of 0, instances stopped, moved and removed between frames (their records
// taken out of split stores), and stopped ones that end by themselves.
// Where the heavy tests run a sample (support/test_scale.h) the scene
// has half the instances, whose stores still grow to several segments, and
// fewer thread counts are compared, each frame by frame as in the whole run.

#include "client_copies.h"
#include "emission_effects.h"
#include "painted_effects.h"

#include <particles/effects.h>
#include <particles/runtime/frame_plan.h>
#include <particles/runtime/particle_store.h>
#include <particles/simulation.h>
#include <simulation_impl.h>

#include <framework/surface.h>
#include <support/expect_error.h>
#include <support/test_scale.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Simulation = particles::SimulationHandle;

// FNV-1a over the pixels.
std::uint64_t hash(const fw::Surface& surface) {
    std::uint64_t h = 14695981039346656037ull;
    const fw::Color* pixels = surface.data();
    for (int i = 0; i < surface.width() * surface.height(); ++i) {
        h = (h ^ pixels[i].packed()) * 1099511628211ull;
    }
    return h;
}

// FNV-1a over what read_particles hands over, in its order.
std::uint64_t read_hash(const particles::ParticleSimulation& simulation) {
    std::uint64_t h = 14695981039346656037ull;
    const auto mix = [&](std::uint32_t word) { h = (h ^ word) * 1099511628211ull; };
    particles::for_each_particle(simulation, [&](const particles::LiveParticle& p) {
        mix(std::bit_cast<std::uint32_t>(p.x));
        mix(std::bit_cast<std::uint32_t>(p.y));
        mix(std::bit_cast<std::uint32_t>(p.age));
        mix(p.effect);
        mix(p.instance);
    });
    return h;
}

// FNV-1a over what read_particle_looks hands over, in its order.
std::uint64_t look_hash(const particles::ParticleSimulation& simulation) {
    std::uint64_t h = 14695981039346656037ull;
    const auto mix = [&](std::uint32_t word) { h = (h ^ word) * 1099511628211ull; };
    particles::for_each_particle_look(simulation, [&](const particles::ParticleLook& p) {
        mix(std::bit_cast<std::uint32_t>(p.x));
        mix(std::bit_cast<std::uint32_t>(p.y));
        mix(std::bit_cast<std::uint32_t>(p.age));
        mix(p.effect);
        mix(p.instance);
        mix(static_cast<std::uint32_t>(p.red) << 24 | static_cast<std::uint32_t>(p.green) << 16 |
            static_cast<std::uint32_t>(p.blue) << 8 | p.alpha);
        mix(p.size);
        mix(static_cast<std::uint32_t>(p.blend));
    });
    return h;
}

Simulation with_copies() {
    namespace c = test::copies;
    return particles::make_simulation(c::example, c::fire, c::sparks, c::swarm, c::rain, c::firework);
}

Simulation with_emission() {
    namespace e = test::emission;
    return particles::make_simulation(e::bursts, e::comet, e::shells);
}

// The catalogue, then the painted effects.
Simulation with_painted() {
    return particles::make_simulation(test::painted_sparks, test::painted_fire, test::painted_firework,
                                      test::painted_comet);
}

// What a scene is made of: the catalogue, the client's copies of it, the
// emission effects (bursts, trails and the rest, compiled here) alone, or the
// catalogue and the painted effects, whose blends depend on the order of the
// writes.
enum class Scene { catalogue, copies, emission, painted };

// The picture of every frame of the scene, and the particles read, with `threads` as the count from
// frame `switch_at` on (1 before it). Unless `split` is false, the simulation
// splits the work however small the scene; with `split` false it never does. `scene` says what the scene is
// made of.
// How a split draw of white pixels stores them: through each part's marks
// (however small the scene), or into the shared surface.
enum class Draw { marked, shared };

std::vector<std::uint64_t> run(int threads, int switch_at = 0, bool split = true, Scene scene = Scene::catalogue,
                               Draw draw = Draw::marked) {
    const Simulation simulation = scene == Scene::copies     ? with_copies()
                                  : scene == Scene::emission ? with_emission()
                                  : scene == Scene::painted  ? with_painted()
                                                             : Simulation(create_simulation());
    auto& impl = static_cast<particles::ParticleSimulationImpl&>(*simulation);
    // Split however small the scene, or never, whatever its size.
    impl.split_min_records = split ? 0 : std::numeric_limits<std::size_t>::max();
    impl.marked_min_records = draw == Draw::marked ? 0 : std::numeric_limits<std::size_t>::max();
    // Every instance's settle draws what the advance counted for it: on one
    // thread instance by instance, on the team chunk by chunk.
    impl.check_settle = true;
    std::size_t peak = 0;  // the most records one effect's stores held
    fw::Surface surface(256, 256, fw::Color());
    std::vector<std::uint64_t> pictures;
    const std::span<const std::string_view> names =
        scene == Scene::copies || scene == Scene::emission
            ? std::span<const std::string_view>(simulation->system_names()).subspan(6)
            : std::span<const std::string_view>(simulation->system_names());
    // The emission effects make more particles an instance (trails, bursts):
    // a third of the instances fill their stores as far.
    const int spawns = test::at_scale(1500, 750) / (scene == Scene::emission ? 3 : 1);
    std::vector<particles::InstanceHandle> handles;  // every third spawn's
    const auto spawn_round = [&](int round) {
        for (int i = 0; i < spawns; ++i) {
            const auto& name = names[static_cast<std::size_t>(i + round) % names.size()];
            const auto x = static_cast<float>((i * 37 + round * 11) % 256);
            const auto y = static_cast<float>((i * 53 + round * 7) % 256);
            if (i % 3 == 0) {
                handles.push_back(simulation->spawn_instance(name, x, y));
            } else {
                simulation->spawn(name, x, y);
            }
        }
    };
    // Acts on every `every`-th handle whose instance lives.
    const auto each_handle = [&](std::size_t every, std::size_t from, const auto& act) {
        for (std::size_t k = from; k < handles.size(); k += every) {
            if (simulation->instance_alive(handles[k])) {
                act(handles[k], k);
            }
        }
    };
    spawn_round(0);
    for (int frame = 0; frame < 240; ++frame) {
        if (frame == switch_at) {
            simulation->set_thread_count(threads);
        }
        if (frame == 30 || frame == 190) {
            each_handle(4, 0, [&](particles::InstanceHandle h, std::size_t) { simulation->stop_instance(h); });
        }
        if (frame == 50 || frame == 120) {
            each_handle(5, 1, [&](particles::InstanceHandle h, std::size_t) { simulation->remove_instance(h); });
        }
        if (frame % 25 == 10) {
            each_handle(7, 2, [&](particles::InstanceHandle h, std::size_t k) {
                simulation->move_instance(h, static_cast<float>((k * 29 + static_cast<std::size_t>(frame)) % 256),
                                          static_cast<float>(k % 200));
            });
        }
        if (frame % 40 == 20) {
            spawn_round(frame);
        }
        if (frame == 170) {
            simulation->reset();
            spawn_round(frame);
        }
        const float dt = frame == 100 ? 0.0f : (frame % 3 == 0 ? 1.0f / 30 : 1.0f / 60);
        simulation->update(particles::Seconds(dt));
        // A background that is not black: the pixels no particle covers
        // keep it, however the parts store theirs.
        surface.fill(fw::Color(0x80402010u));
        simulation->draw(surface);
        pictures.push_back(hash(surface));
        pictures.push_back(read_hash(*simulation));
        if (scene == Scene::painted) {
            pictures.push_back(look_hash(*simulation));
        }
        for (const auto& pool : impl.pools) {
            peak = std::max(peak, pool->stored());
        }
    }
    if (scene == Scene::painted) {
        // The comet's tree (a Parent with a Trail) is known to paint.
        EXPECT_TRUE(impl.pools.back()->paints());
    }
    EXPECT_EQ(impl.settle_mismatches, 0u);
    // Every effect of these scenes is countable: a split frame settles on
    // the team, from the switch on.
    EXPECT_EQ(impl.parallel_settles, threads > 1 && split ? static_cast<std::size_t>(240 - switch_at) : 0u);
    // At either scale the largest stores grow to several segments, which the
    // threads share.
    EXPECT_GE(peak, 2 * particles::detail::FramePlan::segmented_min_records);
    return pictures;
}

TEST(Threads, EveryCountDrawsTheSamePicturesAsOne) {
    const std::vector<std::uint64_t> one = run(1);
    for (const int threads : test::at_scale<std::vector<int>>({2, 3, 5, 8}, {3})) {
        EXPECT_EQ(run(threads), one) << threads << " threads";
    }
    // The parts storing their white pixels into the shared surface, as
    // they do below marked_min_records records.
    EXPECT_EQ(run(8, 0, true, Scene::catalogue, Draw::shared), one) << "8 threads, the surface shared";
    // A count changed between frames, in both directions.
    EXPECT_EQ(run(5, 60), one) << "5 threads from frame 60";
    // Stores planned in parts, but the frame never split: the caller runs
    // every part itself.
    EXPECT_EQ(run(8, 0, false), one) << "8 threads, the scene left to one";
    // The client's copies of the catalogue: the same pictures on every count,
    // and the same particles but for the effect indices, which count on
    // after the six.
    const std::vector<std::uint64_t> copies_on_one = run(1, 0, true, Scene::copies);
    for (const int threads : test::at_scale<std::vector<int>>({2, 5}, {5})) {
        EXPECT_EQ(run(threads, 0, true, Scene::copies), copies_on_one) << threads << " threads, the client's effects";
    }
    for (std::size_t frame = 0; frame < one.size(); frame += 2) {
        ASSERT_EQ(copies_on_one[frame], one[frame]) << "the client's picture of frame " << frame / 2;
    }
    const Simulation simulation(create_simulation());
    simulation->set_thread_count(4);
    simulation->set_thread_count(1);
    simulation->set_thread_count(1);
}

// Bursts and trails: their records go to the stores from the instances'
// vectors of parents, split or not, in the one-thread order.
TEST(Threads, BurstsAndTrailsDrawTheSamePicturesOnEveryCount) {
    const std::vector<std::uint64_t> one = run(1, 0, true, Scene::emission);
    for (const int threads : test::at_scale<std::vector<int>>({2, 5, 8}, {5})) {
        EXPECT_EQ(run(threads, 0, true, Scene::emission), one) << threads << " threads";
    }
}

// Painted particles blend with what is below them: the team shares the
// surface by bands of rows, and the pictures are still those of one thread,
// with white and painted particles over each other.
TEST(Threads, PaintedParticlesDrawTheSamePicturesOnEveryCount) {
    const std::vector<std::uint64_t> one = run(1, 0, true, Scene::painted);
    for (const int threads : test::at_scale<std::vector<int>>({2, 5, 8}, {5})) {
        EXPECT_EQ(run(threads, 0, true, Scene::painted), one) << threads << " threads";
    }
}

TEST(Threads, CountOutsideOneTo256IsRefusedAndKept) {
    const Simulation simulation(create_simulation());
    for (const int count : {0, -1, 257, 1 << 30}) {
        test::expect_error<std::out_of_range>([&] { simulation->set_thread_count(count); },
                                              "thread count must be between 1 and 256");
    }
    simulation->set_thread_count(256);
    simulation->spawn("sparks", 128.0f, 128.0f);
    simulation->update(particles::Seconds(0.5f));
}

struct Environment {
    const char* value;
    bool accepted;
};

TEST(Threads, EnvironmentCountIsReadAtCreation) {
    const Environment cases[] = {
        {"1", true},
        {"4", true},
        {"256", true},
        {"004", true},
        {"0", false},
        {"257", false},
        {"", false},
        {"four", false},
        {"4x", false},
        {" 4", false},
        {"+4", false},
        {"-1", false},
        {"99999999999999999999", false},
    };
    for (const Environment& c : cases) {
        ASSERT_EQ(setenv("EMBERFX_THREADS", c.value, 1), 0);
        if (c.accepted) {
            const Simulation simulation(create_simulation());
            EXPECT_NE(simulation, nullptr) << c.value;
            EXPECT_NE(with_copies(), nullptr) << c.value;
        } else {
            test::expect_error<std::invalid_argument>([] { Simulation simulation(create_simulation()); },
                                                      "EMBERFX_THREADS must be a whole number from 1 to 256");
            test::expect_error<std::invalid_argument>([] { with_copies(); },
                                                      "EMBERFX_THREADS must be a whole number from 1 to 256");
        }
    }
    ASSERT_EQ(unsetenv("EMBERFX_THREADS"), 0);
    const Simulation simulation(create_simulation());
    EXPECT_NE(simulation, nullptr);
}

// The frame plan at its thresholds: a frame is split from split_min_records
// records on, and only with more than one thread; a store is cut into
// segments from segmented_min_records on, whatever the plan.
TEST(FramePlan, SplitsFromItsThresholdsOn) {
    using particles::detail::FramePlan;
    using particles::detail::StoreParts;
    constexpr std::size_t split = FramePlan::split_min_records;
    struct Case {
        std::size_t stored;
        std::size_t threads;
        std::size_t parts;
    };
    for (const Case c : {Case{split - 1, 8, 1}, Case{split, 8, 8}, Case{split + 1, 8, 8}, Case{split, 1, 1},
                         Case{0, 8, 1}, Case{split * 4, 3, 3}}) {
        EXPECT_EQ(FramePlan::of(c.stored, c.threads).parts, c.parts) << c.stored << " records, " << c.threads;
    }
    constexpr std::size_t segmented = FramePlan::segmented_min_records;
    constexpr std::size_t segment = FramePlan::segment_records;
    struct StoreCase {
        std::size_t records;
        std::size_t segments;
        std::size_t parts;  // on a plan of 8
    };
    for (const StoreCase c : {StoreCase{segmented - 1, 1, 1}, StoreCase{segmented, segmented / segment, 2},
                              StoreCase{segmented + 1, segmented / segment + 1, 3}, StoreCase{segment * 64, 64, 8}}) {
        StoreParts parts;
        parts.plan(c.records, FramePlan{8});
        EXPECT_EQ(parts.segments(), c.segments) << c.records << " records";
        EXPECT_EQ(parts.parts(), c.parts) << c.records << " records";
        // The segments depend on the size alone.
        StoreParts alone;
        alone.plan(c.records, FramePlan{});
        EXPECT_EQ(alone.segments(), c.segments) << c.records << " records";
        EXPECT_EQ(alone.parts(), 1u) << c.records << " records";
    }
}

}  // namespace
