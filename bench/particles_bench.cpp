// The particle benchmarks: every effect, the mixed scene and the mixed scene
// of many instances ("mixed31k", 31320 instances at 1 million) at about 10
// thousand, 100 thousand and 1 million live particles (update, draw, and a
// whole frame of update, clear and draw, and reading every particle), the
// hand-written "sparks" next to the library's, a client's copies of the
// catalogue next to the catalogue, the whole frame of both mixed scenes and
// of "sparks" on 1 and 8 threads (wall time), the floors of a pass over as
// many records and of a frame (floor_bench.cpp), the cost of spawning one record of each particle
// type, of one Random draw and of the engines (engine_bench.cpp); with
// --baseline=LIBRARY also the library against another build of it.
//
// Every figure is reported per live particle per frame in the counter
// "per_particle" (seconds; printed with its unit prefix). The scene figures
// time the real shared library through its public interface, and count the
// live particles through it after each timed frame, with the timer stopped.
// The threaded benchmarks need several cores: --thread_benchmarks=skip leaves
// them out of a run pinned to one core, --thread_benchmarks=only runs them
// alone.
//
// --baseline=LIBRARY loads LIBRARY, another build of libemberfx.so (for
// instance an earlier commit's), and adds baseline/<scene>/<work>/<size>,
// and in a threaded run baseline/{mixed,mixed31k,sparks}/frame/<size>/threads:{1,8}:
// the same scene made by both libraries, timed in the same iterations.
//
// over_floor/{mixed,mixed31k}/frame/<size> times the whole frame against the
// workload floor over as many records, and threads/{mixed,mixed31k}/frame/
// <size>/threads:8 the frame on 1 thread against 8 (two scenes built
// alike), each pair in the same iterations: the ratios of the targets.
//
// painted/sparks/<work>/<size> (and painted/sparks/frame/1M/threads:8) times
// a client's "sparks" with a colour gradient and a size against the
// catalogue's plain "sparks": the same particles, painted.

#include <particles/catalogue.h>
#include <particles/effect/components.h>
#include <particles/effect/parameters.h>
#include <particles/effect/particle_type.h>
#include <particles/effect/random_engine.h>
#include <particles/runtime/effect_pool.h>
#include <particles/runtime/emitter.h>
#include "floor_bench.h"
#include "scene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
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

ThreadBenchmarks& thread_benchmarks() {
    static ThreadBenchmarks which = ThreadBenchmarks::all;
    return which;
}

bool threaded(const bench::SceneKind& kind) {
    return thread_benchmarks() != ThreadBenchmarks::skip &&
           (kind.label == "mixed" || kind.label == "mixed31k" || kind.label == "sparks");
}

// Whether the client's copies are timed against the catalogue for `kind`.
bool client_copied(const bench::SceneKind& kind) {
    return kind.label == "mixed" || kind.label == "sparks";
}

// Two versions of the same scene, timed against each other: the effects of
// the reference and of the candidate, and the names of their figures.
struct Comparison {
    const char* group;
    bench::Effects reference;
    bench::Effects candidate;
    const char* reference_ns;
    const char* candidate_ns;
};

// The client's copies against the catalogue.
constexpr Comparison client_comparison{"client", bench::Effects::catalogue, bench::Effects::client, "catalogue_ns",
                                       "client_ns"};
// The painted "sparks" (a colour gradient and a size) against plain "sparks":
// the same particles, other pixels.
constexpr Comparison painted_comparison{"painted", bench::Effects::catalogue, bench::Effects::painted, "sparks_ns",
                                        "painted_ns"};
// This library against the baseline library.
constexpr Comparison baseline_comparison{"baseline", bench::Effects::baseline, bench::Effects::catalogue, "baseline_ns",
                                         "library_ns"};
// The catalogue's scene on several threads against the same scene on one.
constexpr Comparison threads_comparison{"threads", bench::Effects::catalogue, bench::Effects::catalogue,
                                        "one_thread_ns", "threads_ns"};

// Whether the frame of `kind` is timed against the workload floor, and on
// 1 thread against 8 in the same iterations: the scenes of the targets.
bool target_scene(const bench::SceneKind& kind) {
    return kind.label == "mixed" || kind.label == "mixed31k";
}

// -- Scenes -----------------------------------------------------------------

// One scene at a time is kept: the benchmarks of one scene and size run one
// after another, and a million particles of each kind would not fit together.
// The key says which: the library's scene of a kind and size (for "sparks"
// with the hand-written loop beside it), or the pair of scenes of a
// comparison.
struct SceneCache {
    std::string key;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<SparksByHandScene> by_hand;
    std::unique_ptr<Scene> candidate;

    void release() {
        candidate.reset();
        by_hand.reset();
        scene.reset();
        key.clear();
    }
};

SceneCache& cache() {
    static SceneCache instance;
    return instance;
}

// The library's scene of `kind` and `size`; for "sparks" in a run with the
// one-core benchmarks, the hand-written loop is built beside it.
Scene& scene_for(const bench::SceneKind& kind, const Size& size) {
    SceneCache& c = cache();
    const std::string key = kind.label + "/" + size.label;
    if (c.key != key) {
        c.release();
        c.scene = std::make_unique<Scene>(kind, size.live);
        if (kind.label == "sparks" && thread_benchmarks() != ThreadBenchmarks::only) {
            // The same instances at the same points: the hand-written loop
            // must paint what the library paints, or the ratio means nothing.
            c.by_hand = std::make_unique<SparksByHandScene>(c.scene->instances());
            bench::require_same_scene(c.scene->surface(), c.scene->live(), c.by_hand->surface(), c.by_hand->live(),
                                      "the hand-written sparks");
        }
        c.key = key;
    }
    return *c.scene;
}

SparksByHandScene& by_hand_for(const bench::SceneKind& sparks, const Size& size) {
    scene_for(sparks, size);
    return *cache().by_hand;
}

// The scenes of a comparison for `kind` and `size`, built together by the
// same calls; only the paired benchmarks advance them, both by the same
// frames, so that they hold the same particles.
struct ScenePair {
    Scene& reference;
    Scene& candidate;
};

ScenePair pair_for(const Comparison& comparison, const bench::SceneKind& kind, const Size& size) {
    SceneCache& c = cache();
    std::string key = comparison.group;
    key.append(":").append(kind.label).append("/").append(size.label);
    if (c.key != key) {
        c.release();
        c.scene = std::make_unique<Scene>(kind, size.live, comparison.reference);
        c.candidate = std::make_unique<Scene>(kind, size.live, comparison.candidate);
        if (&comparison == &painted_comparison) {
            // Other pixels: the particles alone must be the same.
            bench::require_same_scene(c.scene->surface(), c.scene->live(), c.scene->surface(), c.candidate->live(),
                                      std::string(comparison.group) + "/" + kind.label);
        } else {
            bench::require_same_scene(c.scene->surface(), c.scene->live(), c.candidate->surface(), c.candidate->live(),
                                      std::string(comparison.group) + "/" + kind.label);
        }
        c.key = key;
    }
    return {*c.scene, *c.candidate};
}

void report(benchmark::State& state, double particle_frames, double frames) {
    state.counters["per_particle"] = benchmark::Counter(particle_frames,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["live"] = benchmark::Counter(frames > 0 ? particle_frames / frames : 0.0);
}

// Runs `frame` once an iteration, timed, and after each counts the live
// particles with `count`, the timer stopped; returns the counts summed.
template <class Frame, class Count>
double counted_frames(benchmark::State& state, Frame frame, Count count) {
    double particle_frames = 0.0;
    for (auto _ : state) {
        frame();
        state.PauseTiming();
        particle_frames += static_cast<double>(count());
        state.ResumeTiming();
    }
    return particle_frames;
}

void engine_update(benchmark::State& state, const bench::SceneKind* kind, const Size* size) {
    Scene& scene = scene_for(*kind, *size);
    particles::ParticleSimulation& simulation = scene.simulation();
    const double particle_frames = counted_frames(
        state, [&] { simulation.update(bench::frame_step); }, [&] { return scene.live(); });
    report(state, particle_frames, static_cast<double>(state.iterations()));
}

void engine_draw(benchmark::State& state, const bench::SceneKind* kind, const Size* size) {
    Scene& scene = scene_for(*kind, *size);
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
    Scene& scene = scene_for(*kind, *size);
    const std::size_t live = scene.live();
    const particles::ParticleSimulation& simulation = scene.simulation();
    CountingReader reader;
    for (auto _ : state) {
        simulation.read_particles(reader);
    }
    if (reader.count != live * static_cast<std::size_t>(state.iterations())) {
        state.SkipWithError("read a different number of particles than are live");
    }
    const double frames = static_cast<double>(state.iterations());
    report(state, static_cast<double>(live) * frames, frames);
}

void engine_frame(benchmark::State& state, const bench::SceneKind* kind, const Size* size) {
    Scene& scene = scene_for(*kind, *size);
    particles::ParticleSimulation& simulation = scene.simulation();
    fw::Surface& surface = scene.surface();
    const double particle_frames = counted_frames(
        state,
        [&] {
            simulation.update(bench::frame_step);
            surface.fill(black);
            simulation.draw(surface);
            benchmark::ClobberMemory();
        },
        [&] { return scene.live(); });
    // The memory of the warm simulation per particle then alive.
    state.counters["bytes_per_live"] = benchmark::Counter(
        static_cast<double>(scene.heap_bytes()) / static_cast<double>(std::max<std::size_t>(1, scene.warm_live())));
    report(state, particle_frames, static_cast<double>(state.iterations()));
}

// The whole frame with the library on `threads` threads, in wall time (the
// benchmark is registered with UseRealTime).
void engine_frame_threads(benchmark::State& state, const bench::SceneKind* kind, const Size* size, int threads) {
    Scene& scene = scene_for(*kind, *size);
    particles::ParticleSimulation& simulation = scene.simulation();
    fw::Surface& surface = scene.surface();
    simulation.set_thread_count(threads);
    const double particle_frames = counted_frames(
        state,
        [&] {
            simulation.update(bench::frame_step);
            surface.fill(black);
            simulation.draw(surface);
            benchmark::ClobberMemory();
        },
        [&] { return scene.live(); });
    simulation.set_thread_count(1);
    report(state, particle_frames, static_cast<double>(state.iterations()));
}

void by_hand_update(benchmark::State& state, const bench::SceneKind* sparks, const Size* size) {
    SparksByHandScene& scene = by_hand_for(*sparks, *size);
    const double particle_frames = counted_frames(
        state, [&] { scene.update(bench::frame_step.count()); }, [&] { return scene.live(); });
    report(state, particle_frames, static_cast<double>(state.iterations()));
}

void by_hand_draw(benchmark::State& state, const bench::SceneKind* sparks, const Size* size) {
    SparksByHandScene& scene = by_hand_for(*sparks, *size);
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
    SparksByHandScene& scene = by_hand_for(*sparks, *size);
    fw::Surface& surface = scene.surface();
    const double particle_frames = counted_frames(
        state,
        [&] {
            scene.update(bench::frame_step.count());
            surface.fill(black);
            scene.draw(surface);
            benchmark::ClobberMemory();
        },
        [&] { return scene.live(); });
    report(state, particle_frames, static_cast<double>(state.iterations()));
}

// -- Two versions of the same work, frame by frame --------------------------
//
// The load of a shared machine drifts between one benchmark and the next, so
// the ratios come from benchmarks that time both in the same iterations,
// alternating which goes first, each interval measured in the thread's CPU
// time (the wall clock for work shared by threads). After each iteration the
// live particles of both are counted, the timer stopped, and each side's
// figure is per its own live particle.

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double over(double x, double y) {
    return y > 0.0 ? x / y : 0.0;
}

// The time one side took and the live particles it held, over the frames.
struct Side {
    double seconds = 0.0;
    double particle_frames = 0.0;

    double ns_per_particle() const { return over(1e9 * seconds, particle_frames); }
};

struct Pair {
    Side a;
    Side b;

    // b's time per particle over a's.
    double ratio() const { return over(b.ns_per_particle(), a.ns_per_particle()); }
};

template <class WorkA, class CountA, class WorkB, class CountB>
Pair paired(benchmark::State& state, double (*clock)(), WorkA work_a, CountA count_a, WorkB work_b, CountB count_b) {
    Pair pair;
    bool a_first = true;
    for (auto _ : state) {
        const double t0 = clock();
        if (a_first) {
            work_a();
        } else {
            work_b();
        }
        const double t1 = clock();
        if (a_first) {
            work_b();
        } else {
            work_a();
        }
        const double t2 = clock();
        pair.a.seconds += a_first ? t1 - t0 : t2 - t1;
        pair.b.seconds += a_first ? t2 - t1 : t1 - t0;
        a_first = !a_first;
        state.PauseTiming();
        pair.a.particle_frames += static_cast<double>(count_a());
        pair.b.particle_frames += static_cast<double>(count_b());
        state.ResumeTiming();
    }
    return pair;
}

// The library against the hand-written loop ("sparks"): engine_ns and
// by_hand_ns, and the library's ratio to the loop.
void report_by_hand(benchmark::State& state, const Pair& pair) {
    state.counters["engine_ns"] = benchmark::Counter(pair.a.ns_per_particle());
    state.counters["by_hand_ns"] = benchmark::Counter(pair.b.ns_per_particle());
    state.counters["ratio"] = benchmark::Counter(over(pair.a.ns_per_particle(), pair.b.ns_per_particle()));
}

void paired_update(benchmark::State& state, const bench::SceneKind* sparks, const Size* size) {
    Scene& scene = scene_for(*sparks, *size);
    SparksByHandScene& by_hand = by_hand_for(*sparks, *size);
    particles::ParticleSimulation& simulation = scene.simulation();
    const Pair pair = paired(
        state, thread_seconds, [&] { simulation.update(bench::frame_step); }, [&] { return scene.live(); },
        [&] { by_hand.update(bench::frame_step.count()); }, [&] { return by_hand.live(); });
    report_by_hand(state, pair);
}

void paired_draw(benchmark::State& state, const bench::SceneKind* sparks, const Size* size) {
    Scene& scene = scene_for(*sparks, *size);
    SparksByHandScene& by_hand = by_hand_for(*sparks, *size);
    const std::size_t live = scene.live();
    const std::size_t by_hand_live = by_hand.live();
    particles::ParticleSimulation& simulation = scene.simulation();
    fw::Surface& engine_surface = scene.surface();
    fw::Surface& hand_surface = by_hand.surface();
    const Pair pair = paired(
        state, thread_seconds,
        [&] {
            simulation.draw(engine_surface);
            benchmark::ClobberMemory();
        },
        [&] { return live; },
        [&] {
            by_hand.draw(hand_surface);
            benchmark::ClobberMemory();
        },
        [&] { return by_hand_live; });
    report_by_hand(state, pair);
}

// A comparison's reference against its candidate, which hold the same
// particles frame after frame: the ns per particle of each, and the
// candidate's ratio to the reference. A difference in the live counts stops
// the benchmark with an error.
void report_comparison(benchmark::State& state, const Comparison& comparison, const Pair& pair) {
    if (pair.a.particle_frames != pair.b.particle_frames) {
        state.SkipWithError("the two scenes of the comparison hold different particles");
        return;
    }
    state.counters[comparison.reference_ns] = benchmark::Counter(pair.a.ns_per_particle());
    state.counters[comparison.candidate_ns] = benchmark::Counter(pair.b.ns_per_particle());
    state.counters["ratio"] = benchmark::Counter(pair.ratio());
    const double frames = static_cast<double>(state.iterations());
    state.counters["live"] = benchmark::Counter(over(pair.a.particle_frames, frames));
}

// What one paired benchmark times on each scene.
enum class Work { update, draw, frame };

template <Work work>
void run_work(Scene& scene) {
    particles::ParticleSimulation& simulation = scene.simulation();
    fw::Surface& surface = scene.surface();
    if constexpr (work != Work::draw) {
        simulation.update(bench::frame_step);
    }
    if constexpr (work == Work::frame) {
        surface.fill(black);
    }
    if constexpr (work != Work::update) {
        simulation.draw(surface);
        benchmark::ClobberMemory();
    }
}

template <Work work>
void compared(benchmark::State& state, const bench::SceneKind* kind, const Size* size, const Comparison* comparison,
              int threads) {
    const ScenePair scenes = pair_for(*comparison, *kind, *size);
    scenes.reference.simulation().set_thread_count(threads);
    scenes.candidate.simulation().set_thread_count(threads);
    const auto count = [](Scene& scene) {
        // A draw leaves the particles as they are.
        return [&scene, live = scene.live()] { return work == Work::draw ? live : scene.live(); };
    };
    const Pair pair = paired(
        state, threads > 1 ? wall_seconds : thread_seconds, [&] { run_work<work>(scenes.reference); },
        count(scenes.reference), [&] { run_work<work>(scenes.candidate); }, count(scenes.candidate));
    scenes.reference.simulation().set_thread_count(1);
    scenes.candidate.simulation().set_thread_count(1);
    report_comparison(state, *comparison, pair);
}

// The scene's frame on one thread against the same scene's on `threads`, in
// the same iterations, in wall time: threads_ns over one_thread_ns is the
// ratio. Both hold the same particles frame after frame, as every thread
// count must.
void threads_compared(benchmark::State& state, const bench::SceneKind* kind, const Size* size, int threads) {
    const ScenePair scenes = pair_for(threads_comparison, *kind, *size);
    scenes.candidate.simulation().set_thread_count(threads);
    const Pair pair = paired(
        state, wall_seconds, [&] { run_work<Work::frame>(scenes.reference); },
        [&scene = scenes.reference] { return scene.live(); }, [&] { run_work<Work::frame>(scenes.candidate); },
        [&scene = scenes.candidate] { return scene.live(); });
    scenes.candidate.simulation().set_thread_count(1);
    report_comparison(state, threads_comparison, pair);
}

// The scene's whole frame against the workload floor (floor_bench.h) over as
// many records as the scene has live particles, in the same iterations, on
// one thread: floor_ns per record, frame_ns per live particle and their
// ratio.
void floor_compared(benchmark::State& state, const bench::SceneKind* kind, const Size* size) {
    Scene& scene = scene_for(*kind, *size);
    bench::WorkloadFloor floor(scene.live());
    const Pair pair = paired(
        state, thread_seconds, [&] { floor.pass(); }, [&] { return floor.records(); },
        [&] { run_work<Work::frame>(scene); }, [&] { return scene.live(); });
    state.counters["floor_ns"] = benchmark::Counter(pair.a.ns_per_particle());
    state.counters["frame_ns"] = benchmark::Counter(pair.b.ns_per_particle());
    state.counters["ratio"] = benchmark::Counter(pair.ratio());
    state.counters["live"] = benchmark::Counter(over(pair.b.particle_frames, static_cast<double>(state.iterations())));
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
    std::uint64_t index = 0;  // for a type with a Ring; the others ignore it
    for (std::size_t i = 0; i < capacity; ++i) {
        particles::detail::spawn(type, context, records, index++);
    }
    records.clear();
    for (auto _ : state) {
        if (records.size() == capacity) {
            records.clear();
        }
        particles::detail::spawn(type, context, records, index++);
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

using ShapedSparks = particles::detail::ParticleType<
    particles::detail::LifetimeImpl<particles::Random>,
    particles::detail::PositionImpl<particles::Disc, particles::Disc>,
    particles::detail::VelocityImpl<particles::Ring<particles::Random>, particles::Ring<particles::Random>>,
    particles::detail::AccelerationImpl<particles::Constant, particles::Constant>,
    particles::detail::DragImpl<particles::Constant, particles::Constant>>;
constexpr ShapedSparks shaped_sparks{{{0.2f, 0.4f}},
                                     {{.radius_max = 4.0f}},
                                     {{.count = 12, .magnitude = {150.0f, 200.0f}}},
                                     {{0.5f}, {-1500.0f}},
                                     {{3.0f}, {3.0f}}};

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
    // "sparks" with its offset from a Disc and its velocity from a Ring.
    benchmark::RegisterBenchmark("spawn/sparks_shaped", spawn_one<ShapedSparks>, shaped_sparks);
    benchmark::RegisterBenchmark("random/draw", random_draw);
}

// The name of a scene benchmark: "<group>/<scene>/<work>/<size>", and for a
// threaded one "/threads:<count>" after it.
std::string benchmark_name(std::string_view group, const bench::SceneKind& kind, std::string_view work,
                           const Size& size, int threads = 0) {
    std::string name(group);
    name.append("/").append(kind.label).append("/").append(work).append("/").append(size.label);
    if (threads > 0) {
        name.append("/threads:").append(std::to_string(threads));
    }
    return name;
}

void register_scenes(ThreadBenchmarks threads) {
    for (const Size& size : bench::sizes) {
        const auto frames = static_cast<benchmark::IterationCount>(size.timed_frames);
        for (const bench::SceneKind& kind : bench::scene_kinds()) {
            const auto add = [&](std::string_view group, std::string_view work, auto function, auto... arguments) {
                return benchmark::RegisterBenchmark(benchmark_name(group, kind, work, size).c_str(), function, &kind,
                                                    &size, arguments...);
            };
            if (threads != ThreadBenchmarks::only) {
                add("engine", "update", engine_update)->Iterations(frames);
                add("engine", "draw", engine_draw);
                add("engine", "read", engine_read);
                add("engine", "frame", engine_frame)->Iterations(frames);
                if (kind.label == "sparks") {
                    add("by_hand", "update", by_hand_update)->Iterations(frames);
                    add("by_hand", "draw", by_hand_draw);
                    add("by_hand", "frame", by_hand_frame)->Iterations(frames);
                    add("paired", "update", paired_update)->Iterations(frames);
                    add("paired", "draw", paired_draw);
                }
            }
            if (threaded(kind)) {
                for (const int count : frame_threads) {
                    benchmark::RegisterBenchmark(benchmark_name("engine", kind, "frame", size, count).c_str(),
                                                 engine_frame_threads, &kind, &size, count)
                        ->Iterations(frames)
                        ->UseRealTime();
                }
            }
            if (target_scene(kind)) {
                if (threads != ThreadBenchmarks::only) {
                    add("over_floor", "frame", floor_compared)->Iterations(frames);
                }
                if (threads != ThreadBenchmarks::skip) {
                    const int count = frame_threads[std::size(frame_threads) - 1];
                    benchmark::RegisterBenchmark(benchmark_name("threads", kind, "frame", size, count).c_str(),
                                                 threads_compared, &kind, &size, count)
                        ->Iterations(frames)
                        ->UseRealTime();
                }
            }
            // The comparisons, each on its own pair of scenes.
            const auto add_comparison = [&](const Comparison& comparison) {
                const char* group = comparison.group;
                if (threads != ThreadBenchmarks::only) {
                    add(group, "update", compared<Work::update>, &comparison, 1)->Iterations(frames);
                    add(group, "draw", compared<Work::draw>, &comparison, 1);
                    add(group, "frame", compared<Work::frame>, &comparison, 1)->Iterations(frames);
                }
            };
            const auto add_threaded_comparison = [&](const Comparison& comparison, int count) {
                benchmark::RegisterBenchmark(benchmark_name(comparison.group, kind, "frame", size, count).c_str(),
                                             compared<Work::frame>, &kind, &size, &comparison, count)
                    ->Iterations(frames)
                    ->UseRealTime();
            };
            if (client_copied(kind)) {
                add_comparison(client_comparison);
                if (threaded(kind) && &size == &bench::sizes[std::size(bench::sizes) - 1]) {
                    // The largest scene, on the most threads.
                    add_threaded_comparison(client_comparison, frame_threads[std::size(frame_threads) - 1]);
                }
            }
            if (kind.label == "sparks") {
                add_comparison(painted_comparison);
                if (threaded(kind) && &size == &bench::sizes[std::size(bench::sizes) - 1]) {
                    add_threaded_comparison(painted_comparison, frame_threads[std::size(frame_threads) - 1]);
                }
            }
            if (bench::baseline_loaded()) {
                add_comparison(baseline_comparison);
                if (threaded(kind)) {
                    for (const int count : frame_threads) {
                        add_threaded_comparison(baseline_comparison, count);
                    }
                }
            }
        }
    }
}

// Takes the program's own options out of the command line.
//
//   --thread_benchmarks=all|skip|only   which benchmarks to register (all)
//   --baseline=LIBRARY                  the library to compare with (none)
ThreadBenchmarks take_options(int& argc, char** argv) {
    ThreadBenchmarks threads = ThreadBenchmarks::all;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        constexpr std::string_view threads_flag = "--thread_benchmarks=";
        constexpr std::string_view baseline_flag = "--baseline=";
        if (arg.starts_with(baseline_flag)) {
            bench::load_baseline(std::string(arg.substr(baseline_flag.size())));
            continue;
        }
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
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return threads;
}

}  // namespace

int main(int argc, char** argv) {
    const ThreadBenchmarks threads = take_options(argc, argv);
    thread_benchmarks() = threads;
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
    if (threads != ThreadBenchmarks::skip) {
        bench::register_floor_threads(frame_threads[std::size(frame_threads) - 1]);
    }
    benchmark::RunSpecifiedBenchmarks();
    cache().release();
    benchmark::Shutdown();
    return 0;
}
