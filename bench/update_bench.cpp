// The library's update on one thread, timed over a fixed scene: the six
// effects in turn spawned on a 48 x 48 grid over the surface (2304
// instances, about 100 thousand live particles), run for 5 s of 1/60 s
// frames before timing, then timed over the next 300 frames (or as many as
// the first argument says: a profile of many frames is mostly of the timed
// ones). Built natively and for WebAssembly (run by node), so the two can be
// compared on one core. Prints the live particle count, the median time of
// one update and their mean; no assertion.
//
// Before the measured scene, the same scene is run for 10 s and dropped.
// WebAssembly's engine (V8, in node as in Chrome) first runs the module as
// its baseline compiler made it and compiles each function again, optimised,
// once it has run for a while, in the background; on this scene that lasts
// about the first 8 s, and on one core the compiling takes the frames' core,
// a few milliseconds at a time. Warmed up so, the timed frames are those of
// a page that has been running for a while, natively and in WebAssembly
// alike; a page's first seconds are slower (docs/web.md).

#include <particles/simulation.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const particles::Seconds step{1.f / 60.f};

particles::SimulationHandle scene() {
    particles::SimulationHandle simulation = particles::make_simulation();
    const std::vector<std::string> names(simulation->system_names().begin(), simulation->system_names().end());
    constexpr int grid = 48;
    for (int row = 0; row < grid; ++row) {
        for (int column = 0; column < grid; ++column) {
            const std::string& name = names[static_cast<std::size_t>(row * grid + column) % names.size()];
            simulation->spawn(name, 3.f + 5.f * static_cast<float>(column), 3.f + 5.f * static_cast<float>(row));
        }
    }
    return simulation;
}

void run(particles::ParticleSimulation& simulation, int frames) {
    for (int frame = 0; frame < frames; ++frame) {
        simulation.update(step);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int timed_frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    run(*scene(), 600);

    const particles::SimulationHandle simulation = scene();
    run(*simulation, 300);
    std::size_t live = 0;
    particles::for_each_particle(*simulation, [&](const particles::LiveParticle&) { ++live; });

    // Each frame is timed too: the median of the frames moves less with the
    // machine's load than the mean does.
    std::vector<double> frames(static_cast<std::size_t>(timed_frames));
    const auto start = std::chrono::steady_clock::now();
    auto frame_start = start;
    for (double& frame : frames) {
        simulation->update(step);
        const auto frame_end = std::chrono::steady_clock::now();
        frame = std::chrono::duration<double, std::micro>(frame_end - frame_start).count();
        frame_start = frame_end;
    }
    const double microseconds = std::chrono::duration<double, std::micro>(frame_start - start).count() / timed_frames;
    const auto middle = frames.begin() + static_cast<std::ptrdiff_t>(frames.size() / 2);
    std::nth_element(frames.begin(), middle, frames.end());
    std::printf("live particles at the start: %zu\nmedian frame: %.1f us\nupdate: %.1f us a frame (mean of %d)\n", live,
                *middle, microseconds, timed_frames);
    return 0;
}
