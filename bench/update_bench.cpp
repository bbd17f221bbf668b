// The library's update on one thread, timed over a fixed scene: the six
// effects in turn spawned on a 48 x 48 grid over the surface (2304
// instances, about 100 thousand live particles), run for 5 s of 1/60 s
// frames before timing, then timed over the next 300 frames (or as many as
// the first argument says: a profile of many frames is mostly of the timed
// ones). Built natively and for WebAssembly (run by node), so the two can be
// compared on one core. Prints the live particle count, the median time of
// one update and their mean; no assertion.
//
// With `--turns IN OUT` after the count, the timed frames go in turns of 5:
// before each turn the program waits for a byte from the named pipe IN,
// after it it writes one to OUT. Two programs joined so (bench/update_turns)
// take turns on one core, and a change of the machine's speed (another
// program on the core, the caches shared with the others) falls on both
// alike.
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
#include <text/quote.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef __EMSCRIPTEN__
#    include <emscripten/emscripten.h>
#else
#    include <fcntl.h>
#    include <unistd.h>
#endif

namespace {

const particles::Seconds step{1.f / 60.f};

// The pipes of --turns, opened for reading and writing, so that neither
// program waits for the other to open them. In WebAssembly, node's own file
// calls, which block where Emscripten's standard input would not.
#ifdef __EMSCRIPTEN__
// clang-format off
EM_JS(int, open_pipe, (const char* path), { try { return require("fs").openSync(UTF8ToString(path), "r+"); } catch (e) { return -1; } });
EM_JS(int, wait_turn, (int pipe), { return require("fs").readSync(pipe, Buffer.alloc(1), 0, 1, null) == 1; });
EM_JS(void, pass_turn, (int pipe), { require("fs").writeSync(pipe, "\n"); });
// clang-format on
#else
int open_pipe(const char* path) {
    return ::open(path, O_RDWR);
}
int wait_turn(int pipe) {
    char byte = 0;
    return static_cast<int>(::read(pipe, &byte, 1) == 1);
}
void pass_turn(int pipe) {
    const char byte = '\n';
    (void)!::write(pipe, &byte, 1);
}
#endif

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
    int timed_frames = 300;
    if (argc > 1) {
        char* end = nullptr;
        const long count = std::strtol(argv[1], &end, 10);
        if (end == argv[1] || *end != '\0' || count < 1 || count > 1000000) {
            std::fprintf(stderr, "update_bench: the frames to time must be a whole number from 1 to 1000000, not %s\n",
                         text::quoted(argv[1]).c_str());
            return 2;
        }
        timed_frames = static_cast<int>(count);
    }
    const bool turns = argc > 2;
    if (turns && (argc != 5 || std::string(argv[2]) != "--turns")) {
        std::fprintf(stderr, "usage: update_bench [FRAMES [--turns IN OUT]]\n");
        return 2;
    }
    const int turn_in = turns ? open_pipe(argv[3]) : -1;
    const int turn_out = turns ? open_pipe(argv[4]) : -1;
    if (turns && (turn_in < 0 || turn_out < 0)) {
        std::fprintf(stderr, "update_bench: cannot open the pipe %s of --turns\n",
                     text::quoted(argv[turn_in < 0 ? 3 : 4]).c_str());
        return 1;
    }
    constexpr int turn_frames = 5;
    run(*scene(), 600);

    const particles::SimulationHandle simulation = scene();
    run(*simulation, 300);
    std::size_t live = 0;
    particles::for_each_particle(*simulation, [&](const particles::LiveParticle&) { ++live; });

    // Each frame is timed too: the median of the frames moves less with the
    // machine's load than the mean does.
    std::vector<double> frames(static_cast<std::size_t>(timed_frames));
    double total = 0;
    auto frame_start = std::chrono::steady_clock::now();
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (turns && k % turn_frames == 0) {
            if (k != 0) {
                pass_turn(turn_out);
            }
            if (wait_turn(turn_in) == 0) {
                std::fprintf(stderr, "update_bench: the other program of the turns has ended\n");
                return 1;
            }
            frame_start = std::chrono::steady_clock::now();
        }
        simulation->update(step);
        const auto frame_end = std::chrono::steady_clock::now();
        frames[k] = std::chrono::duration<double, std::micro>(frame_end - frame_start).count();
        total += frames[k];
        frame_start = frame_end;
    }
    if (turns) {
        pass_turn(turn_out);
    }
    const double microseconds = total / timed_frames;
    const auto middle = frames.begin() + static_cast<std::ptrdiff_t>(frames.size() / 2);
    std::nth_element(frames.begin(), middle, frames.end());
    std::printf("live particles at the start: %zu\nmedian frame: %.1f us\nupdate: %.1f us a frame (mean of %d)\n", live,
                *middle, microseconds, timed_frames);
    return 0;
}
