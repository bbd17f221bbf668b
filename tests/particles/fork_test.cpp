// A simulation whose worker threads started, used in a child of fork(): the
// child inherits the team but not its threads. It must go on giving the
// parent's results on its own thread, and destroying the simulation must not
// wait for threads that are not there.

#include <particles/simulation.h>
#include <simulation_impl.h>

#include <framework/surface.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Frames [first, end) of a split scene, with spawns in every one; the lit
// pixels of each frame.
std::vector<std::uint32_t> frames(particles::ParticleSimulation& simulation, int first, int end) {
    fw::Surface surface(256, 256, fw::Color());
    std::vector<std::uint32_t> pixels;
    for (int frame = first; frame < end; ++frame) {
        for (int i = 0; i < 40; ++i) {
            simulation.spawn(simulation.system_names()[static_cast<std::size_t>(i) % 6], static_cast<float>(i * 6),
                             static_cast<float>(frame * 9 % 256));
        }
        simulation.update(particles::Seconds(1.0f / 30.0f));
        surface.fill(fw::Color());
        simulation.draw(surface);
        pixels.push_back(static_cast<std::uint32_t>(
            std::count(surface.data(), surface.data() + std::ptrdiff_t{256} * 256, fw::Color(0xFFFFFFFFu))));
    }
    return pixels;
}

particles::SimulationHandle split_simulation(int threads) {
    particles::SimulationHandle simulation = particles::make_simulation();
    static_cast<particles::ParticleSimulationImpl&>(*simulation).split_min_records = 0;
    simulation->set_thread_count(threads);
    return simulation;
}

TEST(Fork, ChildUsesItsParentsSimulationAlone) {
    // What the whole run gives on one thread, and the same run forked after
    // ten frames on four.
    const particles::SimulationHandle reference = split_simulation(1);
    const std::vector<std::uint32_t> expected = frames(*reference, 0, 30);

    particles::SimulationHandle simulation = split_simulation(4);
    const std::vector<std::uint32_t> before = frames(*simulation, 0, 10);
    ASSERT_TRUE(std::equal(before.begin(), before.end(), expected.begin()));

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // A hang here ends the child by SIGALRM, which the parent sees.
        ::alarm(60);
        const std::vector<std::uint32_t> after = frames(*simulation, 10, 30);
        const bool same = std::equal(after.begin(), after.end(), expected.begin() + 10);
        simulation.reset();
        ::_exit(same ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's frames differ from one thread's";

    // The parent's team is untouched.
    const std::vector<std::uint32_t> after = frames(*simulation, 10, 30);
    EXPECT_TRUE(std::equal(after.begin(), after.end(), expected.begin() + 10));
}

}  // namespace
