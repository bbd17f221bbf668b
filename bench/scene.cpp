#include "scene.h"

#include "census.h"

#include <malloc.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace bench {

namespace {

constexpr fw::Color black{};

std::size_t instances_for(double target_live, double live_per_instance) {
    const double n = std::round(target_live / live_per_instance);
    return n < 1.0 ? 1 : static_cast<std::size_t>(n);
}

// The warm-up of every scene: `instances` instances of the kind's names in
// turn, spawned over the first frames, then the settling frames. The target
// is the library's simulation or its census twin.
template <class Target>
void warm_up(Target& target, const SceneKind& kind, std::size_t instances) {
    const Schedule schedule{instances};
    std::size_t next = 0;
    for (int frame = 0; frame < Schedule::spawn_frames + Schedule::settle_frames; ++frame) {
        const std::size_t end = frame < Schedule::spawn_frames ? schedule.first(frame + 1) : next;
        for (; next < end; ++next) {
            float x = 0.0f;
            float y = 0.0f;
            spawn_point(next, x, y);
            target.spawn(kind.names[next % kind.names.size()], x, y);
        }
        target.update(frame_step);
    }
}

// The same for the hand-written "sparks".
SparksByHandSet warmed_up_sparks(std::size_t instances) {
    const Schedule schedule{instances};
    SparksByHandSet set;
    set.sparks.reserve(instances);
    for (int frame = 0; frame < Schedule::spawn_frames + Schedule::settle_frames; ++frame) {
        const std::size_t end = frame < Schedule::spawn_frames ? schedule.first(frame + 1) : set.sparks.size();
        while (set.sparks.size() < end) {
            float x = 0.0f;
            float y = 0.0f;
            spawn_point(set.sparks.size(), x, y);
            set.sparks.emplace_back(x, y);
        }
        set.update(frame_step.count());
    }
    return set;
}

// Records frame 0 of a warmed-up twin and the frames of `updates` more
// updates. Only the frames with a picture are drawn.
template <class Twin, class Update>
FrameRecord record_frames(Twin& twin, std::size_t updates, Update update) {
    FrameRecord record;
    fw::Surface picture(surface_size, surface_size, black);
    const std::size_t frames = FrameRecord::frames_for(updates);
    for (std::size_t frame = 0; frame <= frames; ++frame) {
        if (frame > 0) {
            update(twin);
        }
        if (frame % FrameRecord::picture_stride == 0) {
            picture.fill(black);
            twin.draw(picture);
        }
        record.add(twin.live(), picture);
    }
    return record;
}

[[noreturn]] void stop(const std::string& what) {
    std::fprintf(stderr, "benchmark set-up: %s\n", what.c_str());
    std::exit(2);
}

}  // namespace

const std::vector<SceneKind>& scene_kinds() {
    // Live particles per instance at a steady state, from the rates and mean
    // lifetimes of the definitions (a firework averages its bursts).
    static const std::vector<SceneKind> kinds{
        {"example", {"example"}, 42.0},
        {"fire", {"fire"}, 10.0},
        {"sparks", {"sparks"}, 36.0},
        {"swarm", {"swarm"}, 20.0},
        {"rain", {"rain"}, 40.0},
        {"firework", {"firework"}, 56.0},
        {"mixed", {"example", "fire", "sparks", "swarm", "rain", "firework"}, 34.0},
    };
    return kinds;
}

void spawn_point(std::size_t k, float& x, float& y) {
    // The plastic-number sequence: well spread in two dimensions.
    constexpr double a1 = 0.7548776662466927;
    constexpr double a2 = 0.5698402909980532;
    const double u = std::fmod(0.5 + a1 * static_cast<double>(k), 1.0);
    const double v = std::fmod(0.5 + a2 * static_cast<double>(k), 1.0);
    x = std::floor(static_cast<float>(u * surface_size));
    y = std::floor(static_cast<float>(v * surface_size));
}

// ---- the record of a twin's frames -----------------------------------------

std::size_t FrameRecord::frames_for(std::size_t updates) noexcept {
    return (updates + picture_stride - 1) / picture_stride * picture_stride;
}

void FrameRecord::add(std::size_t live, const fw::Surface& picture) {
    if (live_.size() % picture_stride == 0) {
        pictures_.push_back(picture_hash(picture));
    }
    live_.push_back(live);
}

double FrameRecord::advance(std::size_t updates) noexcept {
    double total = 0.0;
    for (std::size_t i = 0; i < updates; ++i) {
        total += static_cast<double>(live_[++position_]);
    }
    return total;
}

std::size_t FrameRecord::updates_to_picture() const noexcept {
    return (picture_stride - position_ % picture_stride) % picture_stride;
}

std::uint64_t picture_hash(const fw::Surface& surface) {
    // FNV-1a over the packed pixels, row by row, and the dimensions.
    std::uint64_t hash = 0xcbf29ce484222325u;
    const auto mix = [&hash](std::uint64_t value) {
        hash ^= value;
        hash *= 0x100000001b3u;
    };
    mix(static_cast<std::uint64_t>(surface.width()) << 32 | static_cast<std::uint32_t>(surface.height()));
    const std::size_t n = static_cast<std::size_t>(surface.width()) * static_cast<std::size_t>(surface.height());
    for (std::size_t i = 0; i < n; ++i) {
        mix(surface.data()[i].packed());
    }
    return hash;
}

// ---- the library's scene -----------------------------------------------------

Scene::Scene(const SceneKind& kind, std::size_t target_live, std::size_t timed_updates)
    : label_(kind.label),
      instances_(instances_for(static_cast<double>(target_live), kind.live_per_instance)),
      surface_(surface_size, surface_size, black) {
    {
        Census twin;
        warm_up(twin, kind, instances_);
        record_ = record_frames(twin, timed_updates, [](Census& census) { census.update(frame_step); });
    }
    // The heap the simulation holds once warm, its particles and instances
    // and all: the twin is gone by now, and the heap counts blocks in use.
    const auto heap_in_use = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;  // small blocks, and those mapped on their own
    };
    const std::size_t heap_before = heap_in_use();
    simulation_.reset(create_simulation());
    warm_up(*simulation_, kind, instances_);
    simulation_->draw(surface_);
    const std::size_t heap_after = heap_in_use();
    heap_bytes_ = heap_after > heap_before ? heap_after - heap_before : 0;
    if (picture_hash(surface_) != record_.picture()) {
        stop("the census of " + label_ + " paints different pixels");
    }
}

void Scene::check_picture() {
    const std::size_t updates = record_.updates_to_picture();
    for (std::size_t i = 0; i < updates; ++i) {
        simulation_->update(frame_step);
    }
    record_.advance(updates);
    fw::Surface picture(surface_size, surface_size, black);
    simulation_->draw(picture);
    if (picture_hash(picture) != record_.picture()) {
        stop("the simulation of " + label_ + " left the frames its census counted");
    }
}

// ---- the hand-written sparks ---------------------------------------------------

std::size_t SparksByHandSet::live() const noexcept {
    std::size_t total = 0;
    for (const SparksByHand& instance : sparks) {
        total += instance.size();
    }
    return total;
}

SparksByHandScene::SparksByHandScene(std::size_t instances, std::size_t timed_updates)
    : surface_(surface_size, surface_size, black) {
    {
        SparksByHandSet twin = warmed_up_sparks(instances);
        record_ = record_frames(twin, timed_updates, [](SparksByHandSet& set) { set.update(frame_step.count()); });
    }
    set_ = warmed_up_sparks(instances);
    set_.draw(surface_);
    if (picture_hash(surface_) != record_.picture()) {
        stop("the hand-written sparks paint different pixels from their twin");
    }
}

void SparksByHandScene::check_picture() {
    const std::size_t updates = record_.updates_to_picture();
    for (std::size_t i = 0; i < updates; ++i) {
        set_.update(frame_step.count());
    }
    record_.advance(updates);
    fw::Surface picture(surface_size, surface_size, black);
    set_.draw(picture);
    if (picture_hash(picture) != record_.picture()) {
        stop("the hand-written sparks left the frames their twin counted");
    }
}

void require_same_picture(const fw::Surface& a, const fw::Surface& b, const std::string& what) {
    const std::size_t n = static_cast<std::size_t>(a.width()) * static_cast<std::size_t>(a.height());
    bool same = a.width() == b.width() && a.height() == b.height();
    for (std::size_t i = 0; same && i < n; ++i) {
        same = a.data()[i] == b.data()[i];
    }
    if (!same) {
        stop(what + " paints different pixels");
    }
}

}  // namespace bench
