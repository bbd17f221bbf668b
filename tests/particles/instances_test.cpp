// Instances as handles, through the public interface: the numbering of the
// handles and their errors, the ranks read_particles gives once instances
// have gone, instances that end by themselves once stopped, and a failing
// instance that is removed while the others settle the frame.
//
// The pixels of moved, stopped and removed instances are compared with a
// plain model in reference_model_test.cpp, their threads in threads_test.cpp.

#include <particles/effects.h>
#include <particles/simulation.h>

#include <support/brittle_effect.h>
#include <support/expect_error.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using particles::InstanceFailure;
using particles::InstanceHandle;
using particles::Seconds;

using test::brittle;

// What read_particles hands over, bit for bit, in its order.
using Seen = std::vector<std::uint32_t>;

Seen read_all(const particles::ParticleSimulation& simulation) {
    Seen seen;
    particles::for_each_particle(simulation, [&](const particles::LiveParticle& p) {
        seen.insert(seen.end(), {std::bit_cast<std::uint32_t>(p.x), std::bit_cast<std::uint32_t>(p.y),
                                 std::bit_cast<std::uint32_t>(p.age), p.effect, p.instance});
    });
    return seen;
}

void run(particles::ParticleSimulation& simulation, int frames) {
    for (int frame = 0; frame < frames; ++frame) {
        simulation.update(Seconds(1.0f / 60));
    }
}

// Every spawn takes the next number, spawn and spawn_instance alike, through
// resets; a refused spawn takes none. The operations on a handle refuse one
// this simulation never gave, and one whose instance has ended in any of
// the three ways, and change nothing.
TEST(InstanceHandles, CountEverySpawnAndAreRefusedInWords) {
    const particles::SimulationHandle simulation = particles::make_simulation();
    EXPECT_EQ(simulation->spawn_instance("sparks", 10.0f, 10.0f), InstanceHandle{1});
    simulation->spawn("fire", 20.0f, 10.0f);
    test::expect_error<std::invalid_argument>([&] { simulation->spawn_instance("smoke", 0.0f, 0.0f); },
                                              "no such ParticleSystem");
    const InstanceHandle removed = simulation->spawn_instance("rain", 30.0f, 200.0f);
    const InstanceHandle stopped = simulation->spawn_instance("sparks", 40.0f, 10.0f);
    EXPECT_EQ(removed, InstanceHandle{3});
    EXPECT_EQ(stopped, InstanceHandle{4});
    EXPECT_TRUE(simulation->instance_alive(InstanceHandle{2}));  // the plain spawn's
    run(*simulation, 30);
    simulation->remove_instance(removed);
    simulation->stop_instance(stopped);
    simulation->stop_instance(stopped);  // again: nothing more
    run(*simulation, 120);               // a spark lives at most 0.7 s
    simulation->reset();
    const InstanceHandle after_reset = simulation->spawn_instance("swarm", 50.0f, 50.0f);
    EXPECT_EQ(after_reset, InstanceHandle{5});
    run(*simulation, 10);
    EXPECT_TRUE(simulation->instance_alive(after_reset));

    struct Case {
        InstanceHandle handle;
        std::string message;  // of move, stop and remove
        bool never_given;
    };
    const std::string never = ": this simulation never gave it";
    const std::vector<Case> cases{
        {InstanceHandle{}, "no instance has the handle 0" + never, true},
        {InstanceHandle{6}, "no instance has the handle 6" + never, true},
        {InstanceHandle{~std::uint64_t{0}}, "no instance has the handle 18446744073709551615" + never, true},
        {removed, "the instance of handle 3 has ended", false},
        {stopped, "the instance of handle 4 has ended", false},
        {InstanceHandle{1}, "the instance of handle 1 has ended", false},  // reset
        {InstanceHandle{2}, "the instance of handle 2 has ended", false},  // reset
    };
    const Seen before = read_all(*simulation);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle.id);
        test::expect_error<std::invalid_argument>([&] { simulation->move_instance(c.handle, 1.0f, 2.0f); }, c.message);
        test::expect_error<std::invalid_argument>([&] { simulation->stop_instance(c.handle); }, c.message);
        test::expect_error<std::invalid_argument>([&] { simulation->remove_instance(c.handle); }, c.message);
        if (c.never_given) {
            test::expect_error<std::invalid_argument>([&] { simulation->instance_alive(c.handle); }, c.message);
        } else {
            EXPECT_FALSE(simulation->instance_alive(c.handle));
        }
    }
    EXPECT_EQ(read_all(*simulation), before);
    EXPECT_TRUE(simulation->instance_alive(after_reset));
}

// A particle's instance is its instance's rank among the live ones: the
// instances after one that went move down by one. Four sparks far apart
// tell which instance each particle is of.
TEST(InstanceHandles, ReadRanksCountTheLiveInstancesInSpawnOrder) {
    const particles::SimulationHandle simulation = particles::make_simulation();
    std::vector<InstanceHandle> handles;
    handles.reserve(5);
    for (int k = 0; k < 4; ++k) {
        handles.push_back(simulation->spawn_instance("sparks", 1000.0f * static_cast<float>(k), 0.0f));
    }
    run(*simulation, 20);
    const auto ranks_by_place = [&] {
        std::vector<std::vector<std::uint32_t>> ranks(6);
        particles::for_each_particle(*simulation, [&](const particles::LiveParticle& p) {
            auto& seen = ranks[static_cast<std::size_t>((p.x + 500.0f) / 1000.0f)];
            if (std::find(seen.begin(), seen.end(), p.instance) == seen.end()) {
                seen.push_back(p.instance);
            }
        });
        return ranks;
    };
    using Ranks = std::vector<std::vector<std::uint32_t>>;
    EXPECT_EQ(ranks_by_place(), (Ranks{{0}, {1}, {2}, {3}, {}, {}}));
    simulation->remove_instance(handles[1]);
    EXPECT_EQ(ranks_by_place(), (Ranks{{0}, {}, {1}, {2}, {}, {}}));
    simulation->remove_instance(handles[0]);
    handles.push_back(simulation->spawn_instance("sparks", 5000.0f, 0.0f));
    run(*simulation, 5);
    EXPECT_EQ(ranks_by_place(), (Ranks{{}, {}, {0}, {1}, {}, {2}}));
    simulation->reset();
    simulation->spawn("sparks", 4000.0f, 0.0f);
    run(*simulation, 5);
    EXPECT_EQ(ranks_by_place(), (Ranks{{}, {}, {}, {}, {0}, {}}));
}

// A stopped instance emits nothing more at its point, its particles live
// out (those that burst on a death too), and it ends after the frame in
// which its last particle goes; another instance of the same effect, in the
// same stores, goes on and takes its rank. Each effect of the catalogue,
// stopped before its first frame, early and late.
TEST(InstanceEnding, AStoppedInstanceEndsAfterItsLastParticle) {
    struct Case {
        const char* effect;
        int stop_after;  // frames
    };
    std::vector<Case> cases;
    for (const char* effect : {"example", "fire", "sparks", "swarm", "rain", "firework"}) {
        for (const int frames : {0, 20, 90, 150}) {
            cases.push_back({effect, frames});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.effect) + " stopped after " + std::to_string(c.stop_after) + " frames");
        const particles::SimulationHandle simulation = particles::make_simulation();
        const InstanceHandle first = simulation->spawn_instance(c.effect, 100.0f, 100.0f);
        const InstanceHandle second = simulation->spawn_instance(c.effect, 3100.0f, 100.0f);
        run(*simulation, c.stop_after);
        // The first instance's particles, told by where they are.
        const auto of_first = [&] {
            std::size_t n = 0;
            particles::for_each_particle(*simulation, [&](const particles::LiveParticle& p) {
                if (p.x < 1600.0f) {
                    EXPECT_EQ(p.instance, 0u);
                    ++n;
                }
            });
            return n;
        };
        const std::size_t at_stop = of_first();
        simulation->stop_instance(first);
        int frames = 0;
        while (simulation->instance_alive(first)) {
            ASSERT_LT(++frames, 1200) << "the instance never ended";
            simulation->update(Seconds(1.0f / 60));
            if (simulation->instance_alive(first)) {
                EXPECT_GT(of_first(), 0u) << "alive without a particle after frame " << frames;
            }
        }
        if (at_stop == 0) {
            EXPECT_EQ(frames, 1) << "an instance stopped without a particle ends after the next frame";
        }
        EXPECT_EQ(of_first(), 0u) << "ended with particles left";
        EXPECT_TRUE(simulation->instance_alive(second));
        particles::for_each_particle(*simulation, [&](const particles::LiveParticle& p) { EXPECT_EQ(p.instance, 0u); });
        run(*simulation, 60);
        EXPECT_TRUE(simulation->instance_alive(second)) << "an instance that is not stopped never ends";
    }
}

// An instance whose particle fails to be made is removed with its
// particles; the others settle the frame as they would have without it
// (the failure draws nothing), and update then throws InstanceFailure,
// which names the first instance that failed in spawn order and counts the
// others. Made twice, the run gives the same failures and particles.
TEST(InstanceFailure, RemovesTheFailedInstancesAndTheOthersSettle) {
    const auto script = [](bool with_failures, std::vector<std::string>& failures) {
        Seen seen;
        const particles::SimulationHandle simulation = particles::make_simulation(brittle);
        // Steps of 0.1 s: a brittle instance owes 2 particles every frame.
        const auto update = [&] {
            try {
                simulation->update(Seconds(0.1f));
            } catch (const InstanceFailure& failure) {
                failures.push_back(std::string(failure.what()) + " | " + failure.effect() + " | " +
                                   std::to_string(failure.handle().id) + " | " + failure.failure() + " | " +
                                   std::to_string(failure.failed()));
                EXPECT_FALSE(simulation->instance_alive(failure.handle()));
            }
            const Seen now = read_all(*simulation);
            seen.insert(seen.end(), now.begin(), now.end());
        };
        simulation->spawn("sparks", 10.0f, 10.0f);
        const InstanceHandle kept = simulation->spawn_instance("brittle", 10.0f, 50.0f);
        if (with_failures) {
            simulation->spawn("brittle", 2000.0f, 5.0f);  // fails at its first particle
        }
        simulation->spawn_instance("sparks", 30.0f, 10.0f);
        for (int frame = 0; frame < 10; ++frame) {
            update();
        }
        if (with_failures) {
            simulation->move_instance(kept, 1500.0f, 0.0f);
            simulation->spawn("brittle", 3000.0f, 5.0f);
            simulation->spawn_instance("brittle", 4000.0f, 5.0f);
            update();
        } else {
            simulation->remove_instance(kept);
            update();
        }
        for (int frame = 0; frame < 10; ++frame) {
            update();
        }
        return seen;
    };
    std::vector<std::string> failures;
    const Seen seen = script(true, failures);
    const std::vector<std::string> expected{
        "the effect \"brittle\" failed: 'particle type with negative lifetime'; its instance (handle 3) was "
        "removed | brittle | 3 | particle type with negative lifetime | 1",
        "the effect \"brittle\" failed: 'particle type with negative lifetime'; its instance (handle 2) was "
        "removed; and 2 more instances failed in the same frame and were removed | brittle | 2 | particle type "
        "with negative lifetime | 3",
    };
    EXPECT_EQ(failures, expected);
    std::vector<std::string> without;
    EXPECT_EQ(script(false, without), seen) << "the others did not settle as they would have without the failures";
    EXPECT_TRUE(without.empty());
    std::vector<std::string> again;
    EXPECT_EQ(script(true, again), seen);
    EXPECT_EQ(again, expected);

    // A caller that catches std::invalid_argument catches it; it copies
    // without throwing, and one more failure is said in the singular.
    const InstanceFailure one("brittle", InstanceHandle{7}, "bad", 2);
    const InstanceFailure copy = one;
    EXPECT_STREQ(copy.what(),
                 "the effect \"brittle\" failed: 'bad'; its instance (handle 7) was removed; and 1 more instance "
                 "failed in the same frame and was removed");
    const std::function<void()> thrower = [&] { throw copy; };
    EXPECT_THROW(thrower(), std::invalid_argument);
    static_assert(std::is_nothrow_copy_constructible_v<InstanceFailure>);
}

}  // namespace
