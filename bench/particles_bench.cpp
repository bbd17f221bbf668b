// The particle benchmarks: every effect and the mixed scene at about 10
// thousand, 100 thousand and 1 million live particles (update, draw, and a
// whole frame of update, clear and draw, and reading every particle), the hand-written "sparks" next to
// the library's, the whole frame of the mixed scene and of "sparks" on 1 and
// 8 threads (wall time), the floor of a pass over as many records
// (floor_bench.cpp), the cost of spawning one record of each particle type,
// of one Random draw and of the engines (engine_bench.cpp).
//
// Every figure is reported per live particle per frame in the counter
// "per_particle" (seconds; printed with its unit prefix). The scene figures
// time the real shared library through its public interface. The threaded
// benchmarks need several cores: --thread_benchmarks=skip leaves them out of
// a run pinned to one core, --thread_benchmarks=only runs them alone.

#include <particles/catalogue.h>
#include <particles/effect/parameters.h>
#include <particles/effect/random_engine.h>
#include <particles/runtime/effect_pool.h>
#include <particles/runtime/emitter.h>
#include "floor_bench.h"
#include "scene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using bench::Scene;
using bench::Size;
using bench::SparksByHandScene;

constexpr fw::Color black{};

// -- Threads ----------------------------------------------------------------

// The thread counts of the threaded frame benchmarks, in the same run.
constexpr int frame_threads[] = {1, 8};

// Which benchmarks to register: all, all but the threaded ones (for a run
// pinned to one core), or only those (for a run given several cores).
enum class ThreadBenchmarks { all, skip, only };

// -- Scenes -----------------------------------------------------------------

// How many updates a scene must have counted for: every benchmark of the
// scene that updates, once per repetition, each run the size's fixed frame
// count. main() fills in what is registered and the repetitions asked for;
// a scene that runs out anyway is built again (with a note).
struct Budget {
    int repetitions = 1;
    ThreadBenchmarks threads = ThreadBenchmarks::all;

    // The library's scene: update and frame, for sparks the paired update,
    // for the threaded scenes one frame per thread count.
    std::size_t updates(const bench::SceneKind& kind, const Size& size) const {
        std::size_t runs = 0;
        if (threads != ThreadBenchmarks::only) {
            runs += kind.label == "sparks" ? 3 : 2;
        }
        if (threaded(kind)) {
            runs += std::size(frame_threads);
        }
        return runs * static_cast<std::size_t>(repetitions) * size.timed_frames;
    }

    // The hand-written sparks: update, frame and the paired update.
    std::size_t by_hand_updates(const Size& size) const {
        const std::size_t runs = threads != ThreadBenchmarks::only ? 3 : 0;
        return runs * static_cast<std::size_t>(repetitions) * size.timed_frames;
    }

    bool threaded(const bench::SceneKind& kind) const {
        return threads != ThreadBenchmarks::skip && (kind.label == "mixed" || kind.label == "sparks");
    }
};

Budget& budget() {
    static Budget instance;
    return instance;
}

// One scene at a time is kept: the benchmarks of one scene and size run one
// after another, and a million particles of each kind would not fit together.
struct SceneCache {
    std::string key;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<SparksByHandScene> by_hand;

    // Checks that the scenes are still on the frames their twins counted,
    // then frees them.
    void release() {
        if (by_hand) {
            by_hand->check_picture();
        }
        if (scene) {
            scene->check_picture();
        }
        by_hand.reset();
        scene.reset();
        key.clear();
    }
};

SceneCache& cache() {
    static SceneCache instance;
    return instance;
}

// The scene of `kind` and `size` with at least `updates` counted updates left,
// and when asked for (by the benchmarks of "sparks") the hand-written loop
// with at least `by_hand_updates`.
Scene& scene_for(const bench::SceneKind& kind, const Size& size, std::size_t updates,
                 std::optional<std::size_t> by_hand_updates = std::nullopt) {
    SceneCache& c = cache();
    const std::string key = kind.label + "/" + size.label;
    const bool enough = c.key == key && c.scene->updates_left() >= updates &&
                        (!by_hand_updates || (c.by_hand && c.by_hand->updates_left() >= *by_hand_updates));
    if (!enough) {
        if (c.key == key) {
            std::fprintf(stderr, "benchmark set-up: %s ran out of counted frames and is built again\n", key.c_str());
        }
        c.release();
        c.scene = std::make_unique<Scene>(kind, size.live, std::max(budget().updates(kind, size), updates));
        const std::size_t by_hand_budget = std::max(budget().by_hand_updates(size), by_hand_updates.value_or(0));
        if (kind.label == "sparks" && (by_hand_budget > 0 || by_hand_updates)) {
            // The same instances at the same points: the hand-written loop
            // must paint what the library paints, or the ratio means nothing.
            c.by_hand = std::make_unique<SparksByHandScene>(c.scene->instances(), by_hand_budget);
            bench::require_same_picture(c.scene->surface(), c.by_hand->surface(), "the hand-written sparks");
        }
        c.key = key;
    }
    return *c.scene;
}

void report(benchmark::State& state, double particle_frames, double frames) {
    state.counters["per_particle"] = benchmark::Counter(particle_frames,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["live"] = benchmark::Counter(frames > 0 ? particle_frames / frames : 0.0);
}

std::size_t planned_updates(const benchmark::State& state) {
    return static_cast<std::size_t>(state.max_iterations);
}

void engine_update(benchmark::State& state, const bench::SceneKind* kind, const Size* size) {
    Scene& scene = scene_for(*kind, *size, planned_updates(state));
    const double particle_frames = scene.take_updates(planned_updates(state));
    particles::ParticleSimulation& simulation = scene.simulation();
    for (auto _ : state) {
        simulation.update(bench::frame_step);
    }
    report(state, particle_frames, static_cast<double>(state.iterations()));
}

void engine_draw(benchmark::State& state, const bench::SceneKind* kind, const Size* size) {
    Scene& scene = scene_for(*kind, *size, 0);
    const double live = static_cast<double>(scene.live());
    particles::ParticleSimulation& simulation = scene.simulation();
    fw::Surface& surface = scene.surface();
    for (auto _ : state) {
        simulation.draw(surface);
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations());
    report(state, live * frames, frames);
}

// Reading every live particle: the library's part, with a reader that only
// counts what it is handed.
class CountingReader final : public particles::ParticleReader {
public:
    void read(std::span<const particles::LiveParticle> particles) override {
        count += particles.size();
        benchmark::DoNotOptimize(particles.back());
    }
    std::size_t count = 0;
};

void engine_read(benchmark::State& state, const bench::SceneKind* kind, const Size* size) {
    Scene& scene = scene_for(*kind, *size, 0);
    const double live = static_cast<double>(scene.live());
    const particles::ParticleSimulation& simulation = scene.simulation();
    CountingReader reader;
    for (auto _ : state) {
        simulation.read_particles(reader);
    }
    if (reader.count != scene.live() * static_cast<std::size_t>(state.iterations())) {
        state.SkipWithError("read a different number of particles than are live");
    }
    const double frames = static_cast<double>(state.iterations());
    report(state, live * frames, frames);
}

void engine_frame(benchmark::State& state, const bench::SceneKind* kind, const Size* size) {
    Scene& scene = scene_for(*kind, *size, planned_updates(state));
    const double particle_frames = scene.take_updates(planned_updates(state));
    particles::ParticleSimulation& simulation = scene.simulation();
    fw::Surface& surface = scene.surface();
    for (auto _ : state) {
        simulation.update(bench::frame_step);
        surface.fill(black);
        simulation.draw(surface);
        benchmark::ClobberMemory();
    }
    // The memory of the warm simulation per particle then alive.
    state.counters["bytes_per_live"] = benchmark::Counter(static_cast<double>(scene.heap_bytes()) /
                                                          static_cast<double>(std::max<std::size_t>(1, scene.live())));
    report(state, particle_frames, static_cast<double>(state.iterations()));
}

// The whole frame with the library on `threads` threads, in wall time (the
// benchmark is registered with UseRealTime). The pictures are the same for
// every thread count, so the census of one thread counts these frames too.
void engine_frame_threads(benchmark::State& state, const bench::SceneKind* kind, const Size* size, int threads) {
    Scene& scene = scene_for(*kind, *size, planned_updates(state));
    const double particle_frames = scene.take_updates(planned_updates(state));
    particles::ParticleSimulation& simulation = scene.simulation();
    fw::Surface& surface = scene.surface();
    simulation.set_thread_count(threads);
    for (auto _ : state) {
        simulation.update(bench::frame_step);
        surface.fill(black);
        simulation.draw(surface);
        benchmark::ClobberMemory();
    }
    simulation.set_thread_count(1);
    report(state, particle_frames, static_cast<double>(state.iterations()));
}

SparksByHandScene& by_hand_for(const bench::SceneKind* sparks, const Size* size, std::size_t updates) {
    scene_for(*sparks, *size, 0, updates);
    return *cache().by_hand;
}

void by_hand_update(benchmark::State& state, const bench::SceneKind* sparks, const Size* size) {
    SparksByHandScene& scene = by_hand_for(sparks, size, planned_updates(state));
    const double particle_frames = scene.take_updates(planned_updates(state));
    for (auto _ : state) {
        scene.update(bench::frame_step.count());
    }
    report(state, particle_frames, static_cast<double>(state.iterations()));
}

void by_hand_draw(benchmark::State& state, const bench::SceneKind* sparks, const Size* size) {
    SparksByHandScene& scene = by_hand_for(sparks, size, 0);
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
    SparksByHandScene& scene = by_hand_for(sparks, size, planned_updates(state));
    const double particle_frames = scene.take_updates(planned_updates(state));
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
    Scene& scene = scene_for(*sparks, *size, planned_updates(state), planned_updates(state));
    SparksByHandScene& by_hand = *cache().by_hand;
    const double particle_frames = scene.take_updates(planned_updates(state));
    by_hand.take_updates(planned_updates(state));
    particles::ParticleSimulation& simulation = scene.simulation();
    paired(
        state, particle_frames, [&] { simulation.update(bench::frame_step); },
        [&] { by_hand.update(bench::frame_step.count()); });
}

void paired_draw(benchmark::State& state, const bench::SceneKind* sparks, const Size* size) {
    Scene& scene = scene_for(*sparks, *size, 0, 0);
    SparksByHandScene& by_hand = *cache().by_hand;
    const double particle_frames = static_cast<double>(scene.live()) * static_cast<double>(state.max_iterations);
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
    particles::detail::Engine engine;  // the library's engine
    // The store the library keeps a top-level emitter's records in, grown
    // once: clearing it keeps its memory.
    particles::detail::StoreOf<T> records(type);
    const particles::detail::SpawnContext context{engine, 128.0f, 128.0f};
    for (std::size_t i = 0; i < capacity; ++i) {
        particles::detail::spawn(type, context, records);
    }
    records.clear();
    for (auto _ : state) {
        if (records.size() == capacity) {
            records.clear();
        }
        particles::detail::spawn(type, context, records);
    }
    benchmark::DoNotOptimize(&records);
    state.counters["per_particle"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void random_draw(benchmark::State& state) {
    particles::detail::Engine engine;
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

void register_scenes(ThreadBenchmarks threads) {
    for (const Size& size : bench::sizes) {
        const auto frames = static_cast<benchmark::IterationCount>(size.timed_frames);
        for (const bench::SceneKind& kind : bench::scene_kinds()) {
            const std::string prefix = "engine/" + kind.label + "/";
            const std::string suffix = std::string("/") + size.label;
            if (threads != ThreadBenchmarks::only) {
                benchmark::RegisterBenchmark((prefix + "update" + suffix).c_str(), engine_update, &kind, &size)
                    ->Iterations(frames);
                benchmark::RegisterBenchmark((prefix + "draw" + suffix).c_str(), engine_draw, &kind, &size);
                benchmark::RegisterBenchmark((prefix + "read" + suffix).c_str(), engine_read, &kind, &size);
                benchmark::RegisterBenchmark((prefix + "frame" + suffix).c_str(), engine_frame, &kind, &size)
                    ->Iterations(frames);
            }
            if (kind.label == "sparks" && threads != ThreadBenchmarks::only) {
                const std::string hand = "by_hand/sparks/";
                benchmark::RegisterBenchmark((hand + "update" + suffix).c_str(), by_hand_update, &kind, &size)
                    ->Iterations(frames);
                benchmark::RegisterBenchmark((hand + "draw" + suffix).c_str(), by_hand_draw, &kind, &size);
                benchmark::RegisterBenchmark((hand + "frame" + suffix).c_str(), by_hand_frame, &kind, &size)
                    ->Iterations(frames);
                const std::string pair = "paired/sparks/";
                benchmark::RegisterBenchmark((pair + "update" + suffix).c_str(), paired_update, &kind, &size)
                    ->Iterations(frames);
                benchmark::RegisterBenchmark((pair + "draw" + suffix).c_str(), paired_draw, &kind, &size);
            }
            if (budget().threaded(kind)) {
                for (const int count : frame_threads) {
                    const std::string name = prefix + "frame" + suffix + "/threads:" + std::to_string(count);
                    benchmark::RegisterBenchmark(name.c_str(), engine_frame_threads, &kind, &size, count)
                        ->Iterations(frames)
                        ->UseRealTime();
                }
            }
        }
    }
}

// Takes the program's own options out of the command line, and reads the
// repetitions asked of Google Benchmark (which keeps its flags to itself)
// for the scenes' budget.
//
//   --thread_benchmarks=all|skip|only   which benchmarks to register (all)
ThreadBenchmarks take_options(int& argc, char** argv) {
    ThreadBenchmarks threads = ThreadBenchmarks::all;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        constexpr std::string_view threads_flag = "--thread_benchmarks=";
        constexpr std::string_view repetitions_flag = "--benchmark_repetitions=";
        if (arg.starts_with(threads_flag)) {
            const std::string_view value = arg.substr(threads_flag.size());
            if (value == "all") {
                threads = ThreadBenchmarks::all;
            } else if (value == "skip") {
                threads = ThreadBenchmarks::skip;
            } else if (value == "only") {
                threads = ThreadBenchmarks::only;
            } else {
                std::fprintf(stderr, "--thread_benchmarks takes all, skip or only\n");
                std::exit(1);
            }
            continue;
        }
        if (arg.starts_with(repetitions_flag)) {
            budget().repetitions = std::max(1, std::atoi(argv[i] + repetitions_flag.size()));
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return threads;
}

}  // namespace

int main(int argc, char** argv) {
    const ThreadBenchmarks threads = take_options(argc, argv);
    budget().threads = threads;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (threads == ThreadBenchmarks::only) {
        // Also those that other files register statically.
        benchmark::ClearRegisteredBenchmarks();
    } else {
        register_spawns();
        bench::register_floor();
    }
    register_scenes(threads);
    benchmark::RunSpecifiedBenchmarks();
    cache().release();
    benchmark::Shutdown();
    return 0;
}
