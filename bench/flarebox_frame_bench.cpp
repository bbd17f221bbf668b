// The frame of flarebox: the particle game's drawing (clear, simulation
// update and draw, the menu line, the frame rate, the cursor marker), then
// the framework's upload of the surface, the blit and the buffer swap, with
// vertical sync off. Run it on an X server with Mesa's software renderer
// (scripts/run-benchmarks starts Xvfb and sets LIBGL_ALWAYS_SOFTWARE=1).
//
// It runs twice: with no particles, and with the mixed scene of all six
// effects at about 100 thousand live particles. The simulation advances by
// the fixed 1/60 s step of the other benchmarks, not by the measured frame
// time, so the scene stays at its steady state.
//
// Usage: emberfx_frame_bench [json-file]. Prints a table; with a file name it
// also writes the figures there as JSON.

#include "scene.h"

#include <framework/game.h>
#include <framework/surface.h>
#include <particles/simulation.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr fw::Color overlay_color{0x0000FFFFu};
constexpr fw::Color marker_color{0xFFFF00FFu};

struct Figures {
    std::string label;
    double live = 0.0;
    int frames = 0;
    double frame_ms = 0.0;    // one whole turn of the frame loop, median
    double update_ms = 0.0;   // the game's drawing into the surface, median
    double present_ms = 0.0;  // the rest: events, upload, blit, swap, median
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

class FrameBench final : public fw::Game {
public:
    FrameBench(particles::ParticleSimulation& simulation, int warm_up, int frames)
        : fw::Game("Flarebox", bench::surface_size, bench::surface_size, 2),
          simulation_(simulation),
          warm_up_(warm_up),
          frames_(frames) {
        set_vsync(false);
        frame_times_.reserve(static_cast<std::size_t>(frames));
        update_times_.reserve(static_cast<std::size_t>(frames));
    }

    const std::vector<double>& frame_times() const noexcept { return frame_times_; }
    const std::vector<double>& update_times() const noexcept { return update_times_; }
    // The live particles of the measured frames, on average.
    double live() const noexcept {
        return update_times_.empty() ? 0.0 : live_sum_ / static_cast<double>(update_times_.size());
    }

protected:
    void update(fw::Surface& surface, fw::Seconds delta_time) override {
        const Clock::time_point start = Clock::now();
        if (count_ > warm_up_) {
            frame_times_.push_back(std::chrono::duration<double, std::milli>(start - last_start_).count());
        }
        if (count_ >= warm_up_ + frames_) {
            quit();
        }
        last_start_ = start;
        ++count_;

        // The particle game's frame, with the fixed step.
        surface.fill(fw::Color());
        simulation_.update(bench::frame_step);
        simulation_.draw(surface);
        surface.draw_text("F5: reset LMB: spawn <1/6> example", 10, 10, overlay_color);
        surface.draw_text("FPS: " + std::to_string(1.0f / delta_time.count()), 10, 20, overlay_color);
        surface[0][0] = marker_color;

        if (count_ > warm_up_) {
            const Clock::time_point drawn = Clock::now();
            update_times_.push_back(std::chrono::duration<double, std::milli>(drawn - start).count());
            // The count is no part of the frame: the next frame's time
            // starts that much later.
            live_sum_ += static_cast<double>(bench::live_particles(simulation_));
            last_start_ += Clock::now() - drawn;
        }
    }

private:
    particles::ParticleSimulation& simulation_;
    int warm_up_;
    int frames_;
    int count_ = 0;
    Clock::time_point last_start_;
    std::vector<double> frame_times_;
    std::vector<double> update_times_;
    double live_sum_ = 0.0;
};

Figures measure(const std::string& label, particles::ParticleSimulation& simulation, int frames) {
    FrameBench game(simulation, 30, frames);
    game.run();
    Figures figures;
    figures.label = label;
    figures.live = game.live();
    figures.frames = static_cast<int>(game.frame_times().size());
    figures.frame_ms = median(game.frame_times());
    figures.update_ms = median(game.update_times());
    // Each frame's presentation is its whole time minus its drawing.
    std::vector<double> present;
    const std::size_t n = std::min(game.frame_times().size(), game.update_times().size());
    for (std::size_t i = 0; i < n; ++i) {
        present.push_back(game.frame_times()[i] - game.update_times()[i]);
    }
    figures.present_ms = median(present);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::vector<Figures> results;
        {
            const particles::SimulationHandle empty = particles::make_simulation();
            results.push_back(measure("no particles", *empty, 600));
        }
        {
            const bench::SceneKind& mixed = bench::scene_kind("mixed");
            bench::Scene scene(mixed, 100'000);
            results.push_back(measure("mixed, about 100k", scene.simulation(), 300));
        }

        std::printf("%-20s %10s %8s %10s %10s %10s\n", "flarebox frame", "live", "frames", "frame ms", "update ms",
                    "present ms");
        for (const Figures& f : results) {
            std::printf("%-20s %10.0f %8d %10.3f %10.3f %10.3f\n", f.label.c_str(), f.live, f.frames, f.frame_ms,
                        f.update_ms, f.present_ms);
        }
        if (argc > 1) {
            std::FILE* out = std::fopen(argv[1], "w");
            if (out == nullptr) {
                std::fprintf(stderr, "cannot write %s\n", argv[1]);
                return 1;
            }
            std::fprintf(out, "[\n");
            for (std::size_t i = 0; i < results.size(); ++i) {
                const Figures& f = results[i];
                std::fprintf(out,
                             "  {\"label\": \"%s\", \"live\": %.0f, \"frames\": %d, \"frame_ms\": %.4f, "
                             "\"update_ms\": %.4f, \"present_ms\": %.4f}%s\n",
                             f.label.c_str(), f.live, f.frames, f.frame_ms, f.update_ms, f.present_ms,
                             i + 1 < results.size() ? "," : "");
            }
            std::fprintf(out, "]\n");
            std::fclose(out);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "emberfx_frame_bench: %s\n", error.what());
        return 1;
    }
}
