#pragma once
// Steady-state scenes for the benchmarks: many instances of one effect (or of
// all six in turn) spread over a 256 x 256 surface, spawned over the first
// 4/3 seconds so that their emitters run out of step, then run until every
// effect has reached its steady number of live particles.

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

// A simulation, with the function of the library that made it that
// releases it.
using SimulationPtr = std::unique_ptr<particles::ParticleSimulation, void (*)(particles::ParticleSimulation*)>;

// The sizes of the scenes: about 10 thousand, 100 thousand and 1 million live
// particles. A benchmark that updates a scene runs a fixed number of frames
// per run (timed_frames, about half a second at one thread).
struct Size {
    const char* label;
    std::size_t live;
    std::size_t timed_frames;
};

inline constexpr Size sizes[] = {{"10k", 10'000, 4000}, {"100k", 100'000, 400}, {"1M", 1'000'000, 30}};

// What a scene holds: the names it spawns, in turn, and roughly how many
// particles one instance keeps alive (used only to choose how many instances
// to spawn; the figures count the live particles). A scene with
// instances_per_million spawns that many instances per million particles
// asked for instead, whatever they keep alive.
struct SceneKind {
    std::string label;
    std::vector<std::string_view> names;
    double live_per_instance;
    std::size_t instances_per_million = 0;
};

// The six effects alone, the mixed scene, then "mixed31k": the six in turn
// as 31320 instances (870 times 36) at 1 million, 3132 at 100 thousand and
// 313 at 10 thousand, the same instances with the same particles each, fewer
// of them.
const std::vector<SceneKind>& scene_kinds();

// The scene kind of that label; ends the program with a message when there
// is none.
const SceneKind& scene_kind(std::string_view label);

// Whose effects a scene spawns: the library's catalogue; a client's copies
// of the same six definitions compiled into the benchmark program
// (tests/particles/client_copies.h), under their own names; or the catalogue
// of the baseline library, another build of the library loaded with
// load_baseline (the one to compare with, for instance an earlier commit's);
// or a client's "painted sparks" (tests/particles/painted_effects.h), the
// "sparks" of the catalogue with a colour gradient and a size, spawned for
// "sparks".
enum class Effects { catalogue, client, baseline, painted };

// Loads the shared library at `path` as the baseline: it must export
// create_simulation and destroy_simulation with the interface of
// particles/simulation.h. Ends the program with a message when it cannot.
void load_baseline(const std::string& path);
bool baseline_loaded() noexcept;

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

// The live particles of a simulation, counted through read_particles.
std::size_t live_particles(const particles::ParticleSimulation& simulation);

// The library's simulation and a surface, at a steady state: the surface
// holds the picture of the warm simulation.
class Scene {
public:
    Scene(const SceneKind& kind, std::size_t target_live, Effects effects = Effects::catalogue);

    particles::ParticleSimulation& simulation() noexcept { return *simulation_; }
    fw::Surface& surface() noexcept { return surface_; }
    std::size_t instances() const noexcept { return instances_; }
    // Bytes of heap the simulation held after its warm-up, and its live
    // particles then.
    std::size_t heap_bytes() const noexcept { return heap_bytes_; }
    std::size_t warm_live() const noexcept { return warm_live_; }
    // Live particles now.
    std::size_t live() const { return live_particles(*simulation_); }

private:
    std::size_t instances_;
    std::size_t heap_bytes_ = 0;
    std::size_t warm_live_ = 0;
    SimulationPtr simulation_{nullptr, nullptr};
    fw::Surface surface_;
};

// A set of hand-written "sparks" instances with their engine.
struct SparksByHandSet {
    std::vector<SparksByHand> sparks;
    std::mt19937 engine;

    void update(float dt) {
        for (SparksByHand& instance : sparks) {
            instance.update(dt, engine);
        }
    }
    void draw(fw::Surface& surface) const {
        for (const SparksByHand& instance : sparks) {
            instance.draw(surface);
        }
    }
    std::size_t live() const noexcept;
};

// The hand-written "sparks" at the same steady state as the sparks Scene of
// the same instance count; the surface holds its picture.
class SparksByHandScene {
public:
    explicit SparksByHandScene(std::size_t instances);

    void update(float dt) { set_.update(dt); }
    void draw(fw::Surface& surface) const { set_.draw(surface); }
    std::size_t live() const noexcept { return set_.live(); }
    fw::Surface& surface() noexcept { return surface_; }

private:
    SparksByHandSet set_;
    fw::Surface surface_;
};

// Two scenes that must hold the same particles (the library's and another
// doing the same work): the same pixels and the same live count, or the
// program ends with a message naming `what`.
void require_same_scene(const fw::Surface& a, std::size_t a_live, const fw::Surface& b, std::size_t b_live,
                        const std::string& what);

}  // namespace bench
