// The library's update on one thread, timed over a fixed scene: the six
// effects in turn spawned on a 48 x 48 grid over the surface (2304
// instances, about 100 thousand live particles), run for 5 s of 1/60 s
// frames before timing, then timed over the next 300 frames. Built natively
// and for WebAssembly (run by node), so the two can be compared on one core.
// Prints the live particle count and the mean time of one update; no
// assertion.

#include <particles/simulation.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

int main() {
    const particles::SimulationHandle simulation = particles::make_simulation();
    const std::vector<std::string> names(simulation->system_names().begin(), simulation->system_names().end());
    constexpr int grid = 48;
    for (int row = 0; row < grid; ++row) {
        for (int column = 0; column < grid; ++column) {
            const std::string& name = names[static_cast<std::size_t>(row * grid + column) % names.size()];
            simulation->spawn(name, 3.f + 5.f * static_cast<float>(column), 3.f + 5.f * static_cast<float>(row));
        }
    }
    const particles::Seconds step{1.f / 60.f};
    for (int frame = 0; frame < 300; ++frame) {
        simulation->update(step);
    }
    std::size_t live = 0;
    particles::for_each_particle(*simulation, [&](const particles::LiveParticle&) { ++live; });

    constexpr int timed_frames = 300;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < timed_frames; ++frame) {
        simulation->update(step);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const double microseconds = std::chrono::duration<double, std::micro>(elapsed).count() / timed_frames;
    std::printf("live particles at the start: %zu\nupdate: %.1f us a frame (mean of %d)\n", live, microseconds,
                timed_frames);
    return 0;
}
