// One frame of the engine: the particle pass, continuous emission, bursts,
// the order of emitters, and the state left behind when making a record fails.

#include "fixtures.h"
#include "replay.h"

#include <particles/catalogue.h>
#include <particles/runtime/emitter.h>
#include <support/one_instance.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace particles;
using namespace particles::detail;

using Scripted = EmitterDescrContinuous<test::ScriptedType>;
template <class P>
using ScriptedBurst = EmitterDescrOnDeath<test::ScriptedType, P>;

// The state of the instance's first emitter (its parent chain, `emitted`).
template <class System>
auto& emitter(System& system) {
    return std::get<0>(system.instance().emitters);
}

// The records of the instance's J-th emitter, in store order.
template <std::size_t J = 0, class System>
auto records_of(const System& system) {
    const auto& store = std::get<J>(system.pool().stores());
    std::vector<std::decay_t<decltype(store.record(0))>> records;
    for (std::size_t i = 0; i < store.size(); ++i) {
        records.push_back(store.record(i));
    }
    return records;
}

TEST(ParticlePass, WalksBackToFrontAndSwapsTheDeadOut) {
    // Lifetime 0.5 dies in one 0.5 s step; 10 survives.
    std::vector<test::CountingParticle> records;
    for (int i = 0; i < 5; ++i) {
        const bool dies = i == 1 || i == 4 || i == 2;
        records.push_back({float(i), 0.0f, dies ? 2.0f : 0.1f, 0.0f, 0, i});
    }
    std::vector<int> deaths;
    auto on_death = [&](const test::CountingParticle& r) {
        deaths.push_back(r.serial);
        EXPECT_EQ(r.updates, 1);
    };
    particle_pass(records, 0.5f, on_death);
    // 4 is last and goes; 3 then fills the slot of 2, and then the slot of 1.
    EXPECT_EQ(deaths, (std::vector<int>{4, 2, 1}));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].serial, 0);
    EXPECT_EQ(records[1].serial, 3);
    for (const auto& r : records) {
        EXPECT_EQ(r.updates, 1) << r.serial;
    }
}

TEST(ParticlePass, AgeOfExactlyOneOrNotANumberIsDead) {
    std::vector<test::CountingParticle> records{
        {0, 0, 4.0f, 0.0f, 0, 0},                                     // age 1
        {0, 0, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0, 1},  // age NaN
        {0, 0, 3.9999998f, 0.0f, 0, 2},                               // just below 1
    };
    int deaths = 0;
    auto on_death = [&](const test::CountingParticle&) { ++deaths; };
    particle_pass(records, 0.25f, on_death);
    EXPECT_EQ(deaths, 2);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].serial, 2);
}

// At every frame the emitter has emitted the whole part of elapsed * rate.
TEST(ContinuousEmitter, EmitsTheWholePartOfElapsedTimesRate) {
    test::OneInstance<Scripted> system(3.0f, 4.0f, (Scripted{test::scripted({100.0f}), 20.0f}));
    Engine engine;
    float elapsed = 0.0f;
    for (int frame = 1; frame <= 200; ++frame) {
        system.update(Seconds{0.016f}, engine);
        elapsed = elapsed + 0.016f;
        ASSERT_EQ(system.instance().elapsed.seconds(), elapsed);
        const int expected = static_cast<int>(elapsed * 20.0f);
        ASSERT_EQ(emitter(system).emitted, expected) << frame;
        ASSERT_EQ(static_cast<int>(records_of(system).size()), expected) << frame;
        if (frame < 4) {
            ASSERT_EQ(expected, 0);
        }
        if (frame == 4) {
            ASSERT_EQ(expected, 1);
        }
    }
}

TEST(ContinuousEmitter, LongFrameSpawnsUnadvancedRecordsAtTheOrigin) {
    test::OneInstance<catalogue::FireEmitter> system(100.0f, 60.0f, (std::get<0>(catalogue::fire.descriptors)));
    Engine engine;
    system.update(Seconds{1.0f}, engine);
    const auto records = records_of(system);
    ASSERT_EQ(records.size(), 20u);
    std::mt19937 ref;
    for (const auto& r : records) {
        const float lifetime = test::uniform(ref, 0.2f, 0.8f);
        const float px = test::uniform(ref, -2.0f, 2.0f);
        const float py = test::uniform(ref, -2.0f, 2.0f);
        const float vx = test::uniform(ref, -4.0f, 4.0f);
        const float vy = test::uniform(ref, 0.0f, 50.0f);
        EXPECT_EQ(r.age, 0.0f);
        EXPECT_EQ(r.inv_lifetime, 1.0f / lifetime);
        EXPECT_EQ(r.position().x, px + 100.0f);
        EXPECT_EQ(r.position().y, py + 60.0f);
        EXPECT_EQ(get<VelocityData>(r).x, vx);
        EXPECT_EQ(get<VelocityData>(r).y, vy);
    }
    EXPECT_TRUE(test::same_position(engine, ref));
}

TEST(ContinuousEmitter, EmptyEmitterKeepsTimeAndEmitting) {
    test::OneInstance<Scripted> system(0.0f, 0.0f, (Scripted{test::scripted({0.01f}), 2.0f}));
    Engine engine;
    system.update(Seconds{0.4f}, engine);
    EXPECT_TRUE(records_of(system).empty());
    system.update(Seconds{0.2f}, engine);  // elapsed 0.6: one record
    ASSERT_EQ(records_of(system).size(), 1u);
    system.update(Seconds{0.2f}, engine);  // it dies; elapsed 0.8
    EXPECT_TRUE(records_of(system).empty());
    system.update(Seconds{0.2f}, engine);  // elapsed 1.0: the second
    EXPECT_EQ(records_of(system).size(), 1u);
    EXPECT_EQ(emitter(system).emitted, 2);
}

// Products that are not a number, or at or beyond 2^31, count as 0: one update
// never owes more than the int range of particles.
TEST(ContinuousEmitter, EmissionTargetOfExtremeProducts) {
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(emission_target(std::numeric_limits<float>::quiet_NaN(), 20.0f), 0);
    EXPECT_EQ(emission_target(inf, 0.0f), 0);
    EXPECT_EQ(emission_target(inf, 1.0f), 0);
    EXPECT_EQ(emission_target(3e9f, 1.0f), 0);
    EXPECT_EQ(emission_target(2147483648.0f, 1.0f), 0);
    EXPECT_EQ(emission_target(2147483520.0f, 1.0f), 2147483520);
    EXPECT_EQ(emission_target(-3e9f, 1.0f), std::numeric_limits<int>::min());
    EXPECT_EQ(emission_target(-2.5f, 1.0f), -2);
    EXPECT_EQ(emission_target(0.999f, 1.0f), 0);
    EXPECT_EQ(emission_target(0.064f, 20.0f), 1);
}

// For its first 4096 s the time is the float sum of the steps, exactly; from
// then on it keeps counting at every step from 1 ms to 1/30 s, and the count
// owed grows at the rate, still after 1000 hours.
TEST(Elapsed, FloatSumFirstThenSteadyForAThousandHours) {
    Elapsed elapsed;
    float sum = 0.0f;
    for (int frame = 0; frame < 60 * 4000; ++frame) {
        elapsed.add(1.0f / 60.0f);
        sum = sum + 1.0f / 60.0f;
        ASSERT_EQ(elapsed.seconds(), sum) << frame;
        ASSERT_EQ(elapsed.owed(20.0f), emission_target(sum, 20.0f)) << frame;
    }
    for (const float step : {0.001f, 1.0f / 60.0f, 1.0f / 30.0f}) {
        SCOPED_TRACE(step);
        Elapsed run;
        // A millisecond a step up to past the float span (the float sum runs
        // a little slow on the way, as it always did), then on to 1000 hours.
        while (run.seconds() < Elapsed::float_span + 1.0f) {
            run.add(0.001f);
        }
        const std::int64_t at_switch = run.owed(20.0f);
        for (int i = 0; i < 1000; ++i) {
            run.add(0.001f);
        }
        EXPECT_NEAR(static_cast<double>(run.owed(20.0f) - at_switch), 20.0, 1.0) << "a second past the span";
        run.add(3600000.0f - run.seconds());
        const std::int64_t before = run.owed(120.0f);
        const int steps = static_cast<int>(60.0f / step);
        for (int i = 0; i < steps; ++i) {
            run.add(step);
        }
        EXPECT_NEAR(static_cast<double>(run.owed(120.0f) - before), 120.0 * steps * step, 2.0);
    }
}

// One update owes at most so many particles an emitter, however long the
// step: the time and memory of an update are bounded, and emission goes on
// at the rate afterwards.
TEST(ContinuousEmitter, AnEnormousStepEmitsABoundedNumber) {
    test::OneInstance<catalogue::FireEmitter> system(100.0f, 60.0f, (std::get<0>(catalogue::fire.descriptors)));
    Engine engine;
    system.update(Seconds{1e8f}, engine);
    EXPECT_EQ(records_of(system).size(), static_cast<std::size_t>(max_emitted_per_update));
    EXPECT_EQ(emitter(system).emitted, std::int64_t{2000000000});
    for (int frame = 0; frame < 60; ++frame) {
        system.update(Seconds{1.0f / 60.0f}, engine);
    }
    // Every record of the long step has died; a second at 20 a second.
    EXPECT_NEAR(static_cast<double>(records_of(system).size()), 10.0, 10.0);
    EXPECT_NEAR(static_cast<double>(emitter(system).emitted), 2000000020.0, 2.0);
}

// The burst of a dying parent lands in a vector already walked this frame.
TEST(OnDeathEmitter, BurstsLandUnadvancedWhereTheParentDied) {
    using D = ScriptedBurst<Scripted>;
    test::OneInstance<D> system(5.0f, 6.0f, (D{test::scripted({10.0f}), 3, Scripted{test::scripted({0.5f}), 4.0f}}));
    Engine engine;
    auto& bursts = emitter(system);
    auto& parents = bursts.parent;
    system.update(Seconds{0.25f}, engine);  // parent 0
    system.update(Seconds{0.25f}, engine);  // parent 1; parent 0 at age 0.5
    ASSERT_EQ(parents.particles.size(), 2u);
    EXPECT_TRUE(records_of(system).empty());
    system.update(Seconds{0.25f}, engine);  // parent 0 dies; parent 2 spawns
    ASSERT_EQ(records_of(system).size(), 3u);
    for (const auto& r : records_of(system)) {
        EXPECT_EQ(r.updates, 0);
        EXPECT_EQ(r.x, 5.0f);
        EXPECT_EQ(r.y, 6.0f);
    }
    ASSERT_EQ(parents.particles.size(), 2u);
    system.update(Seconds{0.25f}, engine);
    ASSERT_EQ(records_of(system).size(), 6u);
    int advanced = 0;
    for (const auto& r : records_of(system)) {
        advanced += r.updates;
    }
    EXPECT_EQ(advanced, 3);
}

TEST(OnDeathEmitter, CountZeroNeverSpawns) {
    using D = ScriptedBurst<Scripted>;
    test::OneInstance<D> system(0.0f, 0.0f, (D{test::scripted({10.0f}), 0, Scripted{test::scripted({0.1f}), 10.0f}}));
    Engine engine;
    for (int i = 0; i < 20; ++i) {
        system.update(Seconds{0.05f}, engine);
    }
    EXPECT_TRUE(records_of(system).empty());
    EXPECT_EQ(emitter(system).parent.emitted, 10);
}

// "firework": nothing until elapsed * 0.75 reaches 1, then one rocket, then
// exactly 100 children at the rocket's last position in the frame it dies.
TEST(OnDeathEmitter, FireworkRocketBurstsIntoAHundred) {
    using System = test::InstanceOf<catalogue::FireworkDefinition>;
    System system(128.0f, 20.0f, (std::get<0>(catalogue::firework.descriptors)));
    Engine engine;
    auto& rockets = emitter(system).parent.particles;
    const float dt = 1.0f / 60.0f;
    int frame = 0;
    while (system.instance().elapsed.seconds() * 0.75f < 1.0f || frame == 0) {
        ASSERT_TRUE(rockets.empty());
        ASSERT_TRUE(records_of(system).empty());
        system.update(Seconds{dt}, engine);
        ++frame;
        if (system.instance().elapsed.seconds() * 0.75f < 1.0f) {
            ASSERT_TRUE(rockets.empty()) << frame;
        }
    }
    EXPECT_GE(system.instance().elapsed.seconds(), 4.0f / 3.0f - dt);
    ASSERT_EQ(rockets.size(), 1u);
    EXPECT_EQ(rockets[0].position().x, 128.0f);
    EXPECT_EQ(rockets[0].position().y, 20.0f);
    EXPECT_TRUE(test::same_position(engine, test::engine_after(3)));
    for (;;) {
        ASSERT_EQ(rockets.size(), 1u);
        auto last = rockets[0];
        last.update(dt);
        system.update(Seconds{dt}, engine);
        if (last.age >= 1.0f) {
            ASSERT_TRUE(rockets.empty());
            ASSERT_EQ(records_of(system).size(), 100u);
            for (const auto& c : records_of(system)) {
                EXPECT_EQ(c.position().x, last.position().x);
                EXPECT_EQ(c.position().y, last.position().y);
                EXPECT_EQ(c.age, 0.0f);
            }
            EXPECT_TRUE(test::same_position(engine, test::engine_after(3 + 300)));
            break;
        }
        ASSERT_TRUE(records_of(system).empty());
    }
}

// "example": outer pass, middle pass bursting into the outer emitter, inner
// pass bursting into the middle one, inner emission, then the side emitter.
TEST(OnDeathEmitter, ExampleChainMultipliesByThreeThenOne) {
    using System = test::InstanceOf<catalogue::ExampleDefinition>;
    const auto& d = catalogue::example.descriptors;
    System system(128.0f, 128.0f, (std::get<0>(d)), (std::get<1>(d)));
    Engine engine;
    auto& outer = emitter(system);
    auto& middle = outer.parent;
    auto& inner = middle.parent;

    // The first frame: 5 inner records then 10 side records, in draw order.
    system.update(Seconds{1.0f}, engine);
    ASSERT_EQ(inner.particles.size(), 5u);
    ASSERT_EQ(records_of<1>(system).size(), 10u);
    std::mt19937 ref;
    const ExampleParticle first = std::get<0>(d).parent.parent.type.make_particle(ref, 128.0f, 128.0f);
    EXPECT_EQ(inner.particles[0].x, first.x);
    EXPECT_EQ(inner.particles[0].inv_lifetime, first.inv_lifetime);
    ref.discard(20);
    const ExampleParticle side = std::get<1>(d).type.make_particle(ref, 128.0f, 128.0f);
    EXPECT_EQ(records_of<1>(system)[0].x, side.x);
    EXPECT_EQ(records_of<1>(system)[0].vy, side.vy);

    const auto deaths = [](auto records, float dt) {
        int n = 0;
        for (auto& r : records) {
            r.update(dt);
            n += r.age < 1.0f ? 0 : 1;
        }
        return n;
    };
    int total_middle = 0;
    int total_outer = 0;
    for (int frame = 0; frame < 300; ++frame) {
        const float dt = 1.0f / 30.0f;
        const int outer_deaths = deaths(records_of(system), dt);
        const int middle_deaths = deaths(middle.particles, dt);
        const int inner_deaths = deaths(inner.particles, dt);
        const std::size_t outer_before = records_of(system).size();
        const std::size_t middle_before = middle.particles.size();
        system.update(Seconds{dt}, engine);
        ASSERT_EQ(records_of(system).size(), outer_before - outer_deaths + middle_deaths) << frame;
        ASSERT_EQ(middle.particles.size(), middle_before - middle_deaths + std::size_t{3} * inner_deaths) << frame;
        total_middle += 3 * inner_deaths;
        total_outer += middle_deaths;
    }
    EXPECT_GT(total_middle, 0);
    EXPECT_GT(total_outer, 0);
}

// -- Failures while making a record --------------------------------------------

TEST(EmitterFailure, ContinuousSkipsTheFailedParticleForGood) {
    const test::ScriptedType type = test::scripted({10.0f}, 1);
    test::OneInstance<Scripted> system(0.0f, 0.0f, (Scripted{type, 10.0f}));
    Engine engine;
    try {
        system.update(Seconds{0.3f}, engine);
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "particle type with negative lifetime");
    }
    EXPECT_EQ(system.instance().elapsed.seconds(), 0.3f);
    EXPECT_EQ(emitter(system).emitted, 2);
    ASSERT_EQ(records_of(system).size(), 1u);

    system.update(Seconds{0.0f}, engine);  // the third particle, not the second again
    EXPECT_EQ(emitter(system).emitted, 3);
    ASSERT_EQ(records_of(system).size(), 2u);
    EXPECT_EQ(records_of(system)[0].serial, 0);
    EXPECT_EQ(records_of(system)[0].updates, 1);
    EXPECT_EQ(records_of(system)[1].serial, 2);
}

// The dying parent is still in place when its burst fails, and dies again
// (and bursts) in the next frame.
TEST(EmitterFailure, FailedBurstLeavesTheParentInPlace) {
    using D = ScriptedBurst<Scripted>;
    test::OneInstance<D> system(0.0f, 0.0f, (D{test::scripted({10.0f}, 1), 2, Scripted{test::scripted({0.5f}), 1.0f}}));
    Engine engine;
    system.update(Seconds{1.0f}, engine);  // parent 0
    EXPECT_THROW(system.update(Seconds{0.5f}, engine), std::invalid_argument);
    auto& parents = emitter(system).parent.particles;
    ASSERT_EQ(parents.size(), 1u);
    EXPECT_EQ(parents[0].serial, 0);
    EXPECT_EQ(parents[0].updates, 1);
    EXPECT_EQ(records_of(system).size(), 1u);  // the child made before the failure

    system.update(Seconds{0.0f}, engine);  // dies again, bursts and goes
    EXPECT_EQ(records_of(system).size(), 3u);
    EXPECT_TRUE(parents.empty());
    EXPECT_EQ(emitter(system).parent.emitted, 1);
}

}  // namespace
