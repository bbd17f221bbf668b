#pragma once
// Steady-state scenes for the benchmarks: many instances of one effect (or of
// all six in turn) spread over a 256 x 256 surface, spawned over the first
// 4/3 seconds so that their emitters run out of step, then run until every
// effect has reached its steady number of live particles.

#include "census.h"
#include "sparks_by_hand.h"

#include <framework/surface.h>
#include <particles/simulation.h>

#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// The fixed step of every benchmark frame.
inline constexpr particles::Seconds frame_step{1.0f / 60.0f};
inline constexpr int surface_size = 256;

struct SimulationDeleter {
    void operator()(particles::ParticleSimulation* simulation) const noexcept { destroy_simulation(simulation); }
};
using SimulationPtr = std::unique_ptr<particles::ParticleSimulation, SimulationDeleter>;

// What a scene holds: the names it spawns, in turn, and roughly how many
// particles one instance keeps alive (used only to choose how many instances
// to spawn; the figures use the census).
struct SceneKind {
    std::string label;
    std::vector<std::string_view> names;
    double live_per_instance;
};

// The six effects alone, then the mixed scene.
const std::vector<SceneKind>& scene_kinds();

// The spawn point of the k-th instance: a low-discrepancy sequence of whole
// pixels, so that instances cover the surface evenly.
void spawn_point(std::size_t k, float& x, float& y);

// The schedule shared by every scene: how many instances to spawn, and which
// of them in which warm-up frame.
struct Schedule {
    static constexpr int spawn_frames = 80;  // 4/3 s, one firework period
    static constexpr int settle_frames = 300;

    std::size_t instances;

    std::size_t first(int frame) const noexcept { return instances * frame / spawn_frames; }
};

// The library's simulation, its census twin and a surface, at a steady state.
class Scene {
public:
    Scene(const SceneKind& kind, std::size_t target_live);

    particles::ParticleSimulation& simulation() noexcept { return *simulation_; }
    Census& census() noexcept { return census_; }
    fw::Surface& surface() noexcept { return surface_; }
    std::size_t instances() const noexcept { return census_.instances(); }

private:
    SimulationPtr simulation_;
    Census census_;
    fw::Surface surface_;
};

// The hand-written "sparks" at the same steady state as the sparks Scene of
// the same size.
class SparksByHandScene {
public:
    SparksByHandScene(std::size_t instances);

    void update(float dt) {
        for (SparksByHand& sparks : sparks_) {
            sparks.update(dt, engine_);
        }
    }
    void draw(fw::Surface& surface) const {
        for (const SparksByHand& sparks : sparks_) {
            sparks.draw(surface);
        }
    }
    std::size_t live() const noexcept;
    fw::Surface& surface() noexcept { return surface_; }

private:
    std::vector<SparksByHand> sparks_;
    std::mt19937 engine_;
    fw::Surface surface_;
};

// A picture of the simulation and of the census after a clear, compared; a
// mismatch ends the program with a message.
void require_same_picture(const fw::Surface& a, const fw::Surface& b, const std::string& what);

}  // namespace bench
