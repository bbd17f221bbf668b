// What a settle draws, known beforehand: every particle type of the library
// says how many engine outputs its make_particle draws, and draws exactly
// that many; an effect with a type that does not say settles on the
// caller's thread; and an instance that fails while its chunk settles on
// the team fails as it does on one thread.

#include "client_copies.h"
#include "emission_effects.h"
#include "painted_effects.h"

#include <particles/catalogue.h>
#include <particles/effect.h>
#include <particles/effects.h>
#include <particles/runtime/effect_pool.h>
#include <simulation_impl.h>

#include <support/brittle_effect.h>

#include <framework/surface.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

namespace d = particles::detail;
using namespace particles;  // NOLINT(google-build-using-namespace): the definition language, as a client writes it

// The engine outputs one make_particle of `type` draws, made with `index`.
template <class T>
std::uint64_t outputs_of_one(const T& type, std::uint64_t index) {
    d::Engine engine;
    d::CountingEngine counter{engine};
    if constexpr (d::MakesParticleAtPoint<T>) {
        static_cast<void>(type.make_particle(counter, 3.0f, 4.0f));
    } else if constexpr (d::MakesParticleAtIndex<T>) {
        static_cast<void>(type.make_particle(counter, index));
    } else {
        static_cast<void>(type.make_particle(counter));
    }
    return counter.outputs;
}

// Checks that `type` says its outputs and draws them, on several records.
template <class T>
void expect_counted(const T& type, const std::string& where) {
    static_assert(d::CountedType<T>);
    for (std::uint64_t index = 0; index < 20; ++index) {
        ASSERT_EQ(outputs_of_one(type, index), d::engine_outputs_of<T>) << where << ", record " << index;
    }
}

// Every particle type of descriptor D and of the emitters below it.
template <class D>
void expect_descriptor_counted(const D& descriptor, const std::string& where) {
    if constexpr (requires { descriptor.type; }) {
        expect_counted(descriptor.type, where);
    }
    if constexpr (requires { descriptor.parent; }) {
        expect_descriptor_counted(descriptor.parent, where + " > parent");
    }
    if constexpr (requires { descriptor.emitter; }) {
        expect_descriptor_counted(descriptor.emitter, where + " > emitter");
    }
    if constexpr (requires { descriptor.children; }) {
        std::apply([&](const auto&... child) { (expect_descriptor_counted(child, where + " > child"), ...); },
                   descriptor.children);
    }
}

template <class E>
void expect_effect_counted(const E& effect) {
    std::apply(
        [&](const auto&... descriptor) { (expect_descriptor_counted(descriptor, std::string(effect.name)), ...); },
        effect.descriptors);
}

TEST(SettleCounts, EveryLibraryTypeDrawsWhatItSays) {
    namespace c = catalogue;
    namespace e = test::emission;
    expect_effect_counted(c::example);
    expect_effect_counted(c::fire);
    expect_effect_counted(c::sparks);
    expect_effect_counted(c::swarm);
    expect_effect_counted(c::rain);
    expect_effect_counted(c::firework);
    expect_effect_counted(e::bursts);
    expect_effect_counted(e::comet);
    expect_effect_counted(e::shells);
    expect_effect_counted(test::painted_sparks);
    expect_effect_counted(test::painted_fire);
    expect_effect_counted(test::painted_firework);
    expect_effect_counted(test::painted_comet);
}

// Each kind of parameter and the appearance components, alone and together.
TEST(SettleCounts, ComposedTypesDrawTheSumOfTheirComponents) {
    const Lifetime<Random> life{.lifetime = {0.5f, 1.0f}};
    const auto check = [](const auto& type, std::size_t outputs, const char* what) {
        EXPECT_EQ(d::engine_outputs_of<std::remove_cvref_t<decltype(type)>>, outputs) << what;
        expect_counted(type, what);
    };
    check(ParticleType{Lifetime<Constant>{.lifetime = {1.0f}}}, 0, "a Constant lifetime");
    check(ParticleType{life}, 1, "a Random lifetime");
    check(ParticleType{life, Position<Constant, Random>{.x = {1.0f}, .y = {0.0f, 2.0f}}}, 2, "Constant and Random");
    check(ParticleType{life, Velocity<Polar>{.polar = {1.0f, 2.0f, 0.0f, 3.0f}}}, 3, "a Polar");
    check(ParticleType{life, Velocity<Ring<Constant>>{.ring = {.count = 8, .magnitude = {5.0f}}}}, 1,
          "a Ring of a Constant");
    check(ParticleType{life, Velocity<Ring<Random>>{.ring = {.count = 8, .magnitude = {5.0f, 6.0f}}}}, 2,
          "a Ring of a Random");
    check(ParticleType{life, Position<Disc>{.disc = {.radius_max = 4.0f}}}, 3, "a Disc");
    check(ParticleType{life, Acceleration<Line>{.line = {.from = {-1.0f, 0.0f}, .to = {1.0f, 0.0f}}}}, 2, "a Line");
    check(ParticleType{life, Drag<Random, Constant>{.x = {0.0f, 1.0f}, .y = {1.0f}}}, 2, "a Drag");
    check(ParticleType{life, ColourBetween{.from = {0, 0, 0}, .to = {255, 255, 255}}}, 2, "a ColourBetween");
    check(ParticleType{life, Colour{.colour = {1, 2, 3}}, Size{.start = 2.0f, .end = 1.0f},
                       Fade{.start = 1.0f, .end = 0.0f}},
          1, "a Colour, a Size and a Fade");
    check(ParticleType{life, Position<Disc>{.disc = {.radius_max = 4.0f}},
                       Velocity<Ring<Random>>{.ring = {.count = 3, .magnitude = {1.0f, 2.0f}}},
                       Acceleration<Polar>{.polar = {0.0f, 1.0f, 0.0f, 1.0f}},
                       Drag<Random>{.x = {0.0f, 1.0f}, .y = {0.0f, 1.0f}},
                       ColourBetween{.from = {0, 0, 0}, .to = {9, 9, 9}}},
          9, "every kind at once");
    check(ExampleParticleType{0.4f, 0.8f, -20.0f, 20.0f, -70.0f, 70.0f}, 5, "the example type");
}

// A type that says it draws one output but, at a spawn point from x = 1000
// on, throws before drawing anything (which breaks its word: only a failure
// makes an instance draw other than it was counted for).
struct CountedBrittleType : test::BrittleType {
    static constexpr std::size_t engine_outputs = 1;
};
inline constexpr Effect counted_brittle{"counted brittle", EmitterDescrContinuous{CountedBrittleType{}, 20.0f}};

struct Frame {
    std::vector<std::string> failures;  // "effect | handle | message | count"
    std::vector<bool> alive;            // of every handle given
};

// Frames of "sparks" and of `name` (brittle ones and some that fail from the
// fourth frame on), split between `threads` however small, and what failed.
std::vector<Frame> failing_frames(std::string_view name, int threads, std::size_t& parallel_settles) {
    const SimulationHandle simulation = make_simulation(test::brittle, counted_brittle);
    auto& impl = static_cast<ParticleSimulationImpl&>(*simulation);
    impl.split_min_records = 0;
    impl.check_settle = true;
    simulation->set_thread_count(threads);
    std::vector<InstanceHandle> handles;
    handles.reserve(40);
    for (int i = 0; i < 40; ++i) {
        handles.push_back(simulation->spawn_instance(i % 2 == 0 ? "sparks" : name, static_cast<float>(i), 20.0f));
    }
    std::vector<Frame> frames;
    for (int frame = 0; frame < 8; ++frame) {
        if (frame == 3) {
            for (int i = 5; i < 40; i += 8) {
                simulation->move_instance(handles[static_cast<std::size_t>(i)], 1000.0f + static_cast<float>(i), 0.0f);
            }
        }
        Frame seen;
        try {
            simulation->update(Seconds(0.1f));
        } catch (const InstanceFailure& failure) {
            seen.failures.push_back(failure.effect() + " | " + std::to_string(failure.handle().id) + " | " +
                                    failure.failure() + " | " + std::to_string(failure.failed()));
        }
        for (const InstanceHandle handle : handles) {
            seen.alive.push_back(simulation->instance_alive(handle));
        }
        frames.push_back(seen);
    }
    EXPECT_EQ(impl.settle_mismatches, 0u) << name << " on " << threads;
    parallel_settles = impl.parallel_settles;
    return frames;
}

bool operator==(const Frame& a, const Frame& b) {
    return a.failures == b.failures && a.alive == b.alive;
}

TEST(SettleCounts, FailuresOnTheTeamAreThoseOfOneThread) {
    std::size_t settled_on_team = 0;
    // A type that does not say what it draws: the frames settle on the
    // caller's thread, as on one.
    const std::vector<Frame> one = failing_frames("brittle", 1, settled_on_team);
    EXPECT_EQ(settled_on_team, 0u);
    ASSERT_EQ(one[3].failures.size(), 1u);
    EXPECT_EQ(one[3].failures[0], "brittle | 6 | particle type with negative lifetime | 5");
    EXPECT_EQ(failing_frames("brittle", 4, settled_on_team), one);
    EXPECT_EQ(settled_on_team, 0u);
    // One that says: the team settles them, and the failures, their
    // instances and the instances kept are those of one thread.
    std::vector<Frame> counted_one = failing_frames("counted brittle", 1, settled_on_team);
    ASSERT_EQ(counted_one[3].failures.size(), 1u);
    EXPECT_EQ(counted_one[3].failures[0], "counted brittle | 6 | particle type with negative lifetime | 5");
    for (const int threads : {2, 4, 8}) {
        EXPECT_EQ(failing_frames("counted brittle", threads, settled_on_team), counted_one) << threads << " threads";
        EXPECT_EQ(settled_on_team, 8u) << threads << " threads";
    }
}

}  // namespace
