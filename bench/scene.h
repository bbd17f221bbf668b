#pragma once
// Steady-state scenes for the benchmarks: many instances of one effect (or of
// all six in turn) spread over a 256 x 256 surface, spawned over the first
// 4/3 seconds so that their emitters run out of step, then run until every
// effect has reached its steady number of live particles.

#include "sparks_by_hand.h"

#include <framework/surface.h>
#include <particles/simulation.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// The fixed step of every benchmark frame.
inline constexpr particles::Seconds frame_step{1.0f / 60.0f};
inline constexpr int surface_size = 256;

using SimulationPtr = particles::SimulationHandle;

// The sizes of the scenes: about 10 thousand, 100 thousand and 1 million live
// particles. A benchmark that updates a scene runs a fixed number of frames
// per run (timed_frames, about half a second at one thread), because the
// live particles of those frames are counted before the scene is built.
struct Size {
    const char* label;
    std::size_t live;
    std::size_t timed_frames;
};

inline constexpr Size sizes[] = {{"10k", 10'000, 4000}, {"100k", 100'000, 400}, {"1M", 1'000'000, 30}};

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

// What a twin of a scene saw, frame by frame, before the scene itself was
// built: frame 0 is the steady state the set-up leaves, frame k the state
// after k more updates. Each frame has its number of live particles, every
// picture_stride-th frame also the hash of its picture (drawn on a cleared
// surface). The position is the frame the timed scene is at now.
class FrameRecord {
public:
    static constexpr std::size_t picture_stride = 8;

    // The frames a twin must record to cover `updates` timed updates: whole
    // strides, so that the last frame has a picture.
    static std::size_t frames_for(std::size_t updates) noexcept;

    void add(std::size_t live, const fw::Surface& picture);

    std::size_t live() const noexcept { return live_[position_]; }
    std::size_t updates_left() const noexcept { return live_.size() - 1 - position_; }
    // The live particles after each of the next `updates` frames, summed, and
    // the position moved past them: the caller runs exactly those updates.
    // Requires updates <= updates_left().
    double advance(std::size_t updates) noexcept;
    // The updates from the position to the next frame with a picture.
    std::size_t updates_to_picture() const noexcept;
    // The picture hash at the position, which must have one.
    std::uint64_t picture() const noexcept { return pictures_[position_ / picture_stride]; }

private:
    std::vector<std::size_t> live_;
    std::vector<std::uint64_t> pictures_;
    std::size_t position_ = 0;
};

// The hash of every pixel of a surface.
std::uint64_t picture_hash(const fw::Surface& surface);

// The library's simulation and a surface, at a steady state, with the live
// particles of the frames it may run.
//
// The census twin runs first: the warm-up, then `timed_updates` frames whose
// live counts and pictures it records. It is freed before the simulation is
// made, so the timed simulation has the heap and the caches to itself, and
// nothing is counted while it runs. The set-up then checks that the
// simulation draws the twin's picture of frame 0; check_picture() checks a
// later frame.
class Scene {
public:
    Scene(const SceneKind& kind, std::size_t target_live, std::size_t timed_updates);

    particles::ParticleSimulation& simulation() noexcept { return *simulation_; }
    fw::Surface& surface() noexcept { return surface_; }
    std::size_t instances() const noexcept { return instances_; }
    // Bytes of heap the simulation held after its warm-up.
    std::size_t heap_bytes() const noexcept { return heap_bytes_; }
    // Live particles now.
    std::size_t live() const noexcept { return record_.live(); }
    std::size_t updates_left() const noexcept { return record_.updates_left(); }
    // See FrameRecord::advance: the caller runs exactly `updates` updates of
    // the simulation.
    double take_updates(std::size_t updates) noexcept { return record_.advance(updates); }
    // Runs the simulation (untimed) to the next frame the twin drew and
    // compares the pictures; a mismatch ends the program with a message.
    void check_picture();

private:
    std::string label_;
    std::size_t instances_;
    std::size_t heap_bytes_ = 0;
    FrameRecord record_;
    SimulationPtr simulation_;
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
// the same size, with its live particles recorded the same way: a twin runs
// the frames first and is freed before this set is made.
class SparksByHandScene {
public:
    SparksByHandScene(std::size_t instances, std::size_t timed_updates);

    void update(float dt) { set_.update(dt); }
    void draw(fw::Surface& surface) const { set_.draw(surface); }
    std::size_t live() const noexcept { return record_.live(); }
    std::size_t updates_left() const noexcept { return record_.updates_left(); }
    double take_updates(std::size_t updates) noexcept { return record_.advance(updates); }
    void check_picture();
    fw::Surface& surface() noexcept { return surface_; }

private:
    FrameRecord record_;
    SparksByHandSet set_;
    fw::Surface surface_;
};

// A picture of the simulation and of the census after a clear, compared; a
// mismatch ends the program with a message.
void require_same_picture(const fw::Surface& a, const fw::Surface& b, const std::string& what);

}  // namespace bench
