// The team's hand-off and where splitting a frame pays. Built against the
// library's internal archive (the team is not exported).
//
// team/handoff/threads:<n>/gap:<us> times one Workers::run of n empty tasks
// after the caller has been busy for <us> microseconds on its own: what
// publishing a batch, waking the team and waiting for the tasks the workers
// took cost the caller (median_us and p90_us; the mean holds the batches a
// busy machine held off a CPU). A gap shorter than the workers' spin (300
// us) finds them spinning, a longer one asleep.
//
// team/idle/threads:<n> times the caller's own work of a few hundred us
// right after a batch, while the workers spin, against the same work long
// after one: idle_ratio is with over without. On a machine with fewer CPUs
// than members (taskset -c 0,1) it shows whether spinning members starve
// the caller.
//
// team/split/<scene>/<size> times the frame (update, clear, draw) of the
// scene on 1 thread against the frame of the same scene on 8 threads with
// the frame split whatever its size, in the same iterations (the order
// alternating), in wall time: ratio is 8 over 1, below 1 where splitting
// pays.

#include "scene.h"
#include "simulation_impl.h"
#include "workers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The caller busy for about `us` microseconds, on its own.
void busy_for(std::chrono::microseconds us) {
    const auto until = Clock::now() + us;
    while (Clock::now() < until) {
    }
}

// Fixed work of a few hundred microseconds on one core.
std::uint64_t fixed_work() {
    std::uint64_t x = 88172645463325252ULL;
    for (int i = 0; i < 400'000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    return x;
}

void handoff(benchmark::State& state, int threads, int gap_us) {
    particles::detail::Workers team(threads);
    std::atomic<std::uint64_t> sink{0};
    const auto task = [&](std::size_t i) { sink.fetch_add(i, std::memory_order_relaxed); };
    team.run(static_cast<std::size_t>(threads), task);
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        busy_for(std::chrono::microseconds{gap_us});
        const auto start = Clock::now();
        team.run(static_cast<std::size_t>(threads), task);
        const double t = seconds_since(start);
        state.SetIterationTime(t);
        times.push_back(t);
    }
    benchmark::DoNotOptimize(sink.load());
    // On a shared machine the mean is that of the preempted batches: the
    // median and the 90th percentile say more.
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) {
        return 1e6 * times[static_cast<std::size_t>(q * static_cast<double>(times.size() - 1))];
    };
    state.counters["median_us"] = benchmark::Counter(at(0.5));
    state.counters["p90_us"] = benchmark::Counter(at(0.9));
}

void idle(benchmark::State& state, int threads) {
    particles::detail::Workers team(threads);
    const auto task = [](std::size_t) {};
    double with = 0.0;
    double without = 0.0;
    for (auto _ : state) {
        // Long enough after the last batch for every member to sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds{2});
        auto start = Clock::now();
        benchmark::DoNotOptimize(fixed_work());
        without += seconds_since(start);
        team.run(static_cast<std::size_t>(threads), task);
        start = Clock::now();
        benchmark::DoNotOptimize(fixed_work());
        const double t = seconds_since(start);
        with += t;
        state.SetIterationTime(t);
    }
    state.counters["idle_ratio"] = benchmark::Counter(without > 0.0 ? with / without : 0.0);
}

constexpr fw::Color black{};

void frame(bench::Scene& scene) {
    scene.simulation().update(bench::frame_step);
    scene.surface().fill(black);
    scene.simulation().draw(scene.surface());
    benchmark::ClobberMemory();
}

void split(benchmark::State& state, const bench::SceneKind* kind, std::size_t live, int threads) {
    bench::Scene one(*kind, live);
    bench::Scene team(*kind, live);
    team.simulation().set_thread_count(threads);
    static_cast<particles::ParticleSimulationImpl&>(team.simulation()).split_min_records = 0;
    double t_one = 0.0;
    double t_team = 0.0;
    double frames_one = 0.0;
    double frames_team = 0.0;
    bool one_first = true;
    std::vector<double> ones;
    std::vector<double> teams;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        frame(one_first ? one : team);
        const auto t1 = Clock::now();
        frame(one_first ? team : one);
        const auto t2 = Clock::now();
        const double first = std::chrono::duration<double>(t1 - t0).count();
        const double second = std::chrono::duration<double>(t2 - t1).count();
        t_one += one_first ? first : second;
        t_team += one_first ? second : first;
        ones.push_back(one_first ? first : second);
        teams.push_back(one_first ? second : first);
        one_first = !one_first;
        state.PauseTiming();
        frames_one += static_cast<double>(one.live());
        frames_team += static_cast<double>(team.live());
        state.ResumeTiming();
    }
    if (frames_one != frames_team) {
        state.SkipWithError("the two scenes hold different particles");
        return;
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["one_thread_us"] = benchmark::Counter(1e6 * t_one / frames);
    state.counters["threads_us"] = benchmark::Counter(1e6 * t_team / frames);
    state.counters["ratio"] = benchmark::Counter(t_one > 0.0 ? t_team / t_one : 0.0);
    state.counters["live"] = benchmark::Counter(frames_one / frames);
    // The medians, less the frames a busy machine held off a CPU.
    std::sort(ones.begin(), ones.end());
    std::sort(teams.begin(), teams.end());
    const double one_median = ones[ones.size() / 2];
    const double team_median = teams[teams.size() / 2];
    state.counters["median_ratio"] = benchmark::Counter(team_median / one_median);
    state.counters["one_median_us"] = benchmark::Counter(1e6 * one_median);
    state.counters["threads_median_us"] = benchmark::Counter(1e6 * team_median);
}

void register_all() {
    for (const int threads : {2, 4, 8}) {
        for (const int gap : {0, 20, 200, 2000}) {
            benchmark::RegisterBenchmark(
                ("team/handoff/threads:" + std::to_string(threads) + "/gap:" + std::to_string(gap)).c_str(), handoff,
                threads, gap)
                ->UseManualTime()
                ->Iterations(gap >= 2000 ? 500 : 5000);
        }
    }
    for (const int threads : {2, 8}) {
        benchmark::RegisterBenchmark(("team/idle/threads:" + std::to_string(threads)).c_str(), idle, threads)
            ->UseManualTime()
            ->Iterations(200);
    }
    struct Point {
        const char* label;
        std::size_t live;
        std::size_t frames;
    };
    for (const char* scene : {"mixed", "mixed31k"}) {
        const bench::SceneKind& kind = bench::scene_kind(scene);
        for (const Point p : {Point{"10k", 10'000, 4000}, Point{"30k", 30'000, 1500}, Point{"65k", 65'000, 700},
                              Point{"100k", 100'000, 500}, Point{"300k", 300'000, 150}}) {
            benchmark::RegisterBenchmark(("team/split/" + std::string(scene) + "/" + p.label).c_str(), split, &kind,
                                         p.live, 8)
                ->Iterations(static_cast<benchmark::IterationCount>(p.frames))
                ->UseRealTime();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
