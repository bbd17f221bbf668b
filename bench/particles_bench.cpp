// The particle benchmarks: every effect and the mixed scene at about 10
// thousand, 100 thousand and 1 million live particles (update, draw, and a
// whole frame of update, clear and draw), the hand-written "sparks" next to
// the library's, the cost of spawning one record of each particle type, and
// of one Random draw.
//
// Every figure is reported per live particle per frame in the counter
// "per_particle" (seconds; printed with its unit prefix). The scene figures
// time the real shared library through its public interface.

#include "catalogue.h"
#include "emitter.h"
#include "parameters.h"
#include "scene.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using bench::Scene;
using bench::SparksByHandScene;

constexpr fw::Color black{};

struct Size {
    const char* label;
    std::size_t live;
};

constexpr Size sizes[] = {{"10k", 10'000}, {"100k", 100'000}, {"1M", 1'000'000}};

// One scene at a time is kept: the benchmarks of one scene and size run one
// after another, and a million particles of each kind would not fit together.
struct SceneCache {
    std::string key;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<SparksByHandScene> by_hand;
    std::unique_ptr<SparksByHandScene> by_hand_twin;  // counts ahead, as the census does
};

SceneCache& cache() {
    static SceneCache instance;
    return instance;
}

Scene& scene_for(const bench::SceneKind& kind, const Size& size) {
    SceneCache& c = cache();
    const std::string key = kind.label + "/" + size.label;
    if (c.key != key) {
        c.by_hand_twin.reset();
        c.by_hand.reset();
        c.scene.reset();
        c.scene = std::make_unique<Scene>(kind, size.live);
        if (kind.label == "sparks") {
            // The same instances at the same points: the hand-written loop
            // must paint what the library paints, or the ratio means nothing.
            c.by_hand = std::make_unique<SparksByHandScene>(c.scene->instances());
            bench::require_same_picture(c.scene->surface(), c.by_hand->surface(), "the hand-written sparks");
            c.by_hand_twin = std::make_unique<SparksByHandScene>(*c.by_hand);
        }
        c.key = key;
    }
    return *c.scene;
}

void report(benchmark::State& state, double particle_frames, double frames) {
    state.counters["per_particle"] =
        benchmark::Counter(particle_frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["live"] = benchmark::Counter(frames > 0 ? particle_frames / frames : 0.0);
}

// The census runs the frames about to be timed ahead of the simulation, so
// that counting costs nothing inside the timed loop.
double census_ahead(Scene& scene, benchmark::State& state) {
    double total = 0.0;
    for (benchmark::IterationCount i = 0; i < state.max_iterations; ++i) {
        scene.census().update(bench::frame_step);
        total += static_cast<double>(scene.census().live());
    }
    return total;
}

void engine_update(benchmark::State& state, const bench::SceneKind* kind, const Size* size) {
    Scene& scene = scene_for(*kind, *size);
    const double particle_frames = census_ahead(scene, state);
    particles::ParticleSimulation& simulation = scene.simulation();
    for (auto _ : state) {
        simulation.update(bench::frame_step);
    }
    report(state, particle_frames, static_cast<double>(state.iterations()));
}

void engine_draw(benchmark::State& state, const bench::SceneKind* kind, const Size* size) {
    Scene& scene = scene_for(*kind, *size);
    const double live = static_cast<double>(scene.census().live());
    particles::ParticleSimulation& simulation = scene.simulation();
    fw::Surface& surface = scene.surface();
    for (auto _ : state) {
        simulation.draw(surface);
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations());
    report(state, live * frames, frames);
}

void engine_frame(benchmark::State& state, const bench::SceneKind* kind, const Size* size) {
    Scene& scene = scene_for(*kind, *size);
    const double particle_frames = census_ahead(scene, state);
    particles::ParticleSimulation& simulation = scene.simulation();
    fw::Surface& surface = scene.surface();
    for (auto _ : state) {
        simulation.update(bench::frame_step);
        surface.fill(black);
        simulation.draw(surface);
        benchmark::ClobberMemory();
    }
    report(state, particle_frames, static_cast<double>(state.iterations()));
}

SparksByHandScene& by_hand_for(const bench::SceneKind* sparks, const Size* size) {
    scene_for(*sparks, *size);
    return *cache().by_hand;
}

double by_hand_ahead(benchmark::State& state) {
    SparksByHandScene& twin = *cache().by_hand_twin;
    double total = 0.0;
    for (benchmark::IterationCount i = 0; i < state.max_iterations; ++i) {
        twin.update(bench::frame_step.count());
        total += static_cast<double>(twin.live());
    }
    return total;
}

void by_hand_update(benchmark::State& state, const bench::SceneKind* sparks, const Size* size) {
    SparksByHandScene& scene = by_hand_for(sparks, size);
    const double particle_frames = by_hand_ahead(state);
    for (auto _ : state) {
        scene.update(bench::frame_step.count());
    }
    report(state, particle_frames, static_cast<double>(state.iterations()));
}

void by_hand_draw(benchmark::State& state, const bench::SceneKind* sparks, const Size* size) {
    SparksByHandScene& scene = by_hand_for(sparks, size);
    const double live = static_cast<double>(scene.live());
    fw::Surface& surface = scene.surface();
    for (auto _ : state) {
        scene.draw(surface);
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations());
    report(state, live * frames, frames);
}

void by_hand_frame(benchmark::State& state, const bench::SceneKind* sparks, const Size* size) {
    SparksByHandScene& scene = by_hand_for(sparks, size);
    const double particle_frames = by_hand_ahead(state);
    fw::Surface& surface = scene.surface();
    for (auto _ : state) {
        scene.update(bench::frame_step.count());
        surface.fill(black);
        scene.draw(surface);
        benchmark::ClobberMemory();
    }
    report(state, particle_frames, static_cast<double>(state.iterations()));
}

// -- The library against the hand-written loop, frame by frame -------------
//
// The load of a shared machine drifts between one benchmark and the next, so
// the ratios come from benchmarks that time both in the same iterations,
// alternating which goes first, each interval measured in the thread's CPU
// time. Both hold the same particles, so the ratio of the times is the ratio
// per particle.

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

template <class EngineWork, class HandWork>
void paired(benchmark::State& state, double particle_frames, EngineWork engine_work, HandWork hand_work) {
    double engine_seconds = 0.0;
    double hand_seconds = 0.0;
    bool engine_first = true;
    for (auto _ : state) {
        const double t0 = thread_seconds();
        if (engine_first) {
            engine_work();
        } else {
            hand_work();
        }
        const double t1 = thread_seconds();
        if (engine_first) {
            hand_work();
        } else {
            engine_work();
        }
        const double t2 = thread_seconds();
        engine_seconds += engine_first ? t1 - t0 : t2 - t1;
        hand_seconds += engine_first ? t2 - t1 : t1 - t0;
        engine_first = !engine_first;
    }
    state.counters["engine_ns"] = benchmark::Counter(1e9 * engine_seconds / particle_frames);
    state.counters["by_hand_ns"] = benchmark::Counter(1e9 * hand_seconds / particle_frames);
    state.counters["ratio"] = benchmark::Counter(hand_seconds > 0.0 ? engine_seconds / hand_seconds : 0.0);
}

void paired_update(benchmark::State& state, const bench::SceneKind* sparks, const Size* size) {
    Scene& scene = scene_for(*sparks, *size);
    SparksByHandScene& by_hand = *cache().by_hand;
    const double particle_frames = census_ahead(scene, state);
    by_hand_ahead(state);
    particles::ParticleSimulation& simulation = scene.simulation();
    paired(
        state, particle_frames, [&] { simulation.update(bench::frame_step); },
        [&] { by_hand.update(bench::frame_step.count()); });
}

void paired_draw(benchmark::State& state, const bench::SceneKind* sparks, const Size* size) {
    Scene& scene = scene_for(*sparks, *size);
    SparksByHandScene& by_hand = *cache().by_hand;
    const double particle_frames = static_cast<double>(scene.census().live()) * static_cast<double>(state.max_iterations);
    particles::ParticleSimulation& simulation = scene.simulation();
    fw::Surface& engine_surface = scene.surface();
    fw::Surface& hand_surface = by_hand.surface();
    paired(
        state, particle_frames,
        [&] {
            simulation.draw(engine_surface);
            benchmark::ClobberMemory();
        },
        [&] {
            by_hand.draw(hand_surface);
            benchmark::ClobberMemory();
        });
}

// -- Spawning and drawing random values --------------------------------------

// One record of `type` made at a point and appended to a vector that never
// reallocates: the cost of the draws, the arithmetic and the store.
template <class T>
void spawn_one(benchmark::State& state, T type) {
    constexpr std::size_t capacity = 4096;
    std::mt19937 engine;
    std::vector<typename T::Particle> records;
    records.reserve(capacity);
    const particles::detail::SpawnContext context{engine, 128.0f, 128.0f};
    for (auto _ : state) {
        if (records.size() == capacity) {
            records.clear();
        }
        particles::detail::spawn(type, context, records);
    }
    benchmark::DoNotOptimize(records.data());
    state.counters["per_particle"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void random_draw(benchmark::State& state) {
    std::mt19937 engine;
    const particles::Random random{-4.0f, 4.0f};
    for (auto _ : state) {
        benchmark::DoNotOptimize(random.draw(engine));
    }
}

void register_spawns() {
    namespace catalogue = particles::detail::catalogue;
    const auto& example = std::get<0>(catalogue::example.descriptors);
    const auto& firework = std::get<0>(catalogue::firework.descriptors);
    benchmark::RegisterBenchmark("spawn/example", spawn_one<particles::ExampleParticleType>,
                                 example.parent.parent.type);
    benchmark::RegisterBenchmark("spawn/fire", spawn_one<catalogue::FireParticle>,
                                 std::get<0>(catalogue::fire.descriptors).type);
    benchmark::RegisterBenchmark("spawn/sparks", spawn_one<catalogue::SparksParticle>,
                                 std::get<0>(catalogue::sparks.descriptors).type);
    benchmark::RegisterBenchmark("spawn/swarm", spawn_one<catalogue::SwarmParticle>,
                                 std::get<0>(catalogue::swarm.descriptors).type);
    benchmark::RegisterBenchmark("spawn/rain", spawn_one<catalogue::RainParticle>,
                                 std::get<0>(catalogue::rain.descriptors).type);
    benchmark::RegisterBenchmark("spawn/firework_rocket", spawn_one<catalogue::RocketParticle>, firework.parent.type);
    benchmark::RegisterBenchmark("spawn/firework_burst", spawn_one<catalogue::BurstParticle>, firework.type);
    benchmark::RegisterBenchmark("random/draw", random_draw);
}

void register_scenes() {
    for (const Size& size : sizes) {
        for (const bench::SceneKind& kind : bench::scene_kinds()) {
            const std::string prefix = "engine/" + kind.label + "/";
            const std::string suffix = std::string("/") + size.label;
            benchmark::RegisterBenchmark((prefix + "update" + suffix).c_str(), engine_update, &kind, &size);
            benchmark::RegisterBenchmark((prefix + "draw" + suffix).c_str(), engine_draw, &kind, &size);
            benchmark::RegisterBenchmark((prefix + "frame" + suffix).c_str(), engine_frame, &kind, &size);
            if (kind.label == "sparks") {
                const std::string hand = "by_hand/sparks/";
                benchmark::RegisterBenchmark((hand + "update" + suffix).c_str(), by_hand_update, &kind, &size);
                benchmark::RegisterBenchmark((hand + "draw" + suffix).c_str(), by_hand_draw, &kind, &size);
                benchmark::RegisterBenchmark((hand + "frame" + suffix).c_str(), by_hand_frame, &kind, &size);
                const std::string pair = "paired/sparks/";
                benchmark::RegisterBenchmark((pair + "update" + suffix).c_str(), paired_update, &kind, &size);
                benchmark::RegisterBenchmark((pair + "draw" + suffix).c_str(), paired_draw, &kind, &size);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    register_spawns();
    register_scenes();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
