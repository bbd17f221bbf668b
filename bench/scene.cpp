#include "scene.h"

#include "client_copies.h"
#include "painted_effects.h"

#include <particles/effects.h>

#include <dlfcn.h>
#include <malloc.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace bench {

namespace {

constexpr fw::Color black{};

std::size_t instances_for(double target_live, const SceneKind& kind) {
    const double n = kind.instances_per_million > 0
                         ? std::round(target_live * 1e-6 * static_cast<double>(kind.instances_per_million))
                         : std::round(target_live / kind.live_per_instance);
    return n < 1.0 ? 1 : static_cast<std::size_t>(n);
}

[[noreturn]] void stop(const std::string& what) {
    std::fprintf(stderr, "benchmark set-up: %s\n", what.c_str());
    std::exit(2);
}

// The entry points of the baseline library.
struct Baseline {
    particles::ParticleSimulation* (*create)() = nullptr;
    void (*destroy)(particles::ParticleSimulation*) = nullptr;
};

Baseline& baseline() {
    static Baseline entries;
    return entries;
}

void release(particles::ParticleSimulation* simulation) {
    destroy_simulation(simulation);
}

// The name under which a scene of `effects` spawns the catalogue's `name`.
std::string_view spawned_name(std::string_view name, Effects effects) {
    if (effects == Effects::painted) {
        if (name != "sparks") {
            stop("no painted copy of \"" + std::string(name) + "\"");
        }
        return test::painted_sparks.name;
    }
    if (effects != Effects::client) {
        return name;
    }
    for (std::size_t i = 0; i < test::catalogue_names.size(); ++i) {
        if (test::catalogue_names[i] == name) {
            return test::copy_names[i];
        }
    }
    stop("no client copy of \"" + std::string(name) + "\"");
}

// The catalogue's simulation; for a client's scene the simulation made with
// the copies of the six (the catalogue's own are there too, and idle); or
// the baseline library's.
SimulationPtr make_simulation(Effects effects) {
    namespace copies = test::copies;
    switch (effects) {
    case Effects::catalogue:
        return SimulationPtr(particles::make_simulation().release(), release);
    case Effects::client:
        return SimulationPtr(particles::make_simulation(copies::example, copies::fire, copies::sparks, copies::swarm,
                                                        copies::rain, copies::firework)
                                 .release(),
                             release);
    case Effects::painted:
        return SimulationPtr(particles::make_simulation(test::painted_sparks).release(), release);
    case Effects::baseline:
        if (!baseline_loaded()) {
            stop("no baseline library loaded");
        }
        return SimulationPtr(baseline().create(), baseline().destroy);
    }
    stop("no such effects");
}

// The warm-up of every scene: `instances` instances of the kind's names in
// turn, spawned over the first frames, then the settling frames.
void warm_up(particles::ParticleSimulation& simulation, const SceneKind& kind, Effects effects, std::size_t instances) {
    const Schedule schedule{instances};
    std::size_t next = 0;
    for (int frame = 0; frame < Schedule::spawn_frames + Schedule::settle_frames; ++frame) {
        const std::size_t end = frame < Schedule::spawn_frames ? schedule.first(frame + 1) : next;
        for (; next < end; ++next) {
            float x = 0.0f;
            float y = 0.0f;
            spawn_point(next, x, y);
            simulation.spawn(spawned_name(kind.names[next % kind.names.size()], effects), x, y);
        }
        simulation.update(frame_step);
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

// A reader that only counts what it is handed.
class CountingReader final : public particles::ParticleReader {
public:
    void read(std::span<const particles::LiveParticle> particles) override { count += particles.size(); }
    std::size_t count = 0;
};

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
        // The six in turn as 31320 instances (870 times 36) at the size of 1
        // million, whatever they keep alive (about 34 each, as in the mixed
        // scene). Smaller sizes take fewer instances of the same effects, not
        // fewer particles per instance (that would take other definitions):
        // 3132 at 100 thousand, 313 at 10 thousand.
        {"mixed31k", {"example", "fire", "sparks", "swarm", "rain", "firework"}, 34.0, 31'320},
    };
    return kinds;
}

const SceneKind& scene_kind(std::string_view label) {
    for (const SceneKind& kind : scene_kinds()) {
        if (kind.label == label) {
            return kind;
        }
    }
    stop("no scene \"" + std::string(label) + "\"");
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

void load_baseline(const std::string& path) {
    // Its own symbols first, so that nothing of it binds to the library this
    // program is linked with; it stays loaded until the program ends.
    void* const handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (handle == nullptr) {
        stop("cannot load the baseline library: " + std::string(dlerror()));
    }
    Baseline entries;
    // POSIX guarantees that a function's address survives the round trip
    // through the void* that dlsym returns.
    entries.create = reinterpret_cast<particles::ParticleSimulation* (*)()>(dlsym(handle, "create_simulation"));
    entries.destroy = reinterpret_cast<void (*)(particles::ParticleSimulation*)>(dlsym(handle, "destroy_simulation"));
    if (entries.create == nullptr || entries.destroy == nullptr) {
        stop(path + " has no create_simulation and destroy_simulation");
    }
    baseline() = entries;
}

bool baseline_loaded() noexcept {
    return baseline().create != nullptr;
}

std::size_t live_particles(const particles::ParticleSimulation& simulation) {
    CountingReader reader;
    simulation.read_particles(reader);
    return reader.count;
}

// ---- the library's scene -----------------------------------------------------

Scene::Scene(const SceneKind& kind, std::size_t target_live, Effects effects)
    : instances_(instances_for(static_cast<double>(target_live), kind)), surface_(surface_size, surface_size, black) {
    // The heap the simulation holds once warm, its particles and instances
    // and all: the heap counts blocks in use.
    const auto heap_in_use = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;  // small blocks, and those mapped on their own
    };
    const std::size_t heap_before = heap_in_use();
    simulation_ = make_simulation(effects);
    warm_up(*simulation_, kind, effects, instances_);
    simulation_->draw(surface_);
    const std::size_t heap_after = heap_in_use();
    heap_bytes_ = heap_after > heap_before ? heap_after - heap_before : 0;
    warm_live_ = live_particles(*simulation_);
}

// ---- the hand-written sparks ---------------------------------------------------

std::size_t SparksByHandSet::live() const noexcept {
    std::size_t total = 0;
    for (const SparksByHand& instance : sparks) {
        total += instance.size();
    }
    return total;
}

SparksByHandScene::SparksByHandScene(std::size_t instances)
    : set_(warmed_up_sparks(instances)), surface_(surface_size, surface_size, black) {
    set_.draw(surface_);
}

void require_same_scene(const fw::Surface& a, std::size_t a_live, const fw::Surface& b, std::size_t b_live,
                        const std::string& what) {
    const std::size_t n = static_cast<std::size_t>(a.width()) * static_cast<std::size_t>(a.height());
    bool same = a.width() == b.width() && a.height() == b.height();
    for (std::size_t i = 0; same && i < n; ++i) {
        same = a.data()[i] == b.data()[i];
    }
    if (!same) {
        stop(what + " paints different pixels");
    }
    if (a_live != b_live) {
        stop(what + " keeps " + std::to_string(b_live) + " particles alive, not " + std::to_string(a_live));
    }
}

}  // namespace bench
