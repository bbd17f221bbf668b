// The floor under a frame: one pass per frame that reads and writes 40 bytes
// per record, ten floats, over as many records as a scene of each size has
// live particles. It is the least a frame that touches every field of a
// "sparks"-sized record can cost on this machine: the memory traffic and a
// handful of float operations per record, nothing else. At 1 million records
// the 40 MB exceed the last-level cache, so each pass streams from memory.
//
// Two forms of the same loop over the same columns (one array per field):
// floor/plain, one record at a time (the vectoriser is turned off for it),
// and floor/vectorised, which GCC and Clang turn into SSE2, four records per
// instruction, with the baseline x86-64 flags of the project. Figures are in
// the counter "per_particle", seconds per record per frame, like the scenes.
//
// floor/workload is the floor of a whole frame: the vectorised pass, then a
// scatter of one pixel per record into a 256 x 256 surface of 32-bit pixels,
// as a draw stores one. The pixel is picked from the low bits of the
// record's two position floats, without a test, so that the stores land all
// over the surface (256 KB: it stays in the second level cache) at no cost
// beyond the loads, the index and the store. The clear of the surface is
// left out (5 to 6 us a frame, under 0.06 ns a record from 100 thousand).

#include "floor_bench.h"

#include "scene.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// GCC has no loop pragma that keeps it from vectorising; its optimize
// attribute turns the loop and the straight-line vectoriser off for the one
// function. Clang ignores that attribute and takes a pragma on the loop.
#if defined(__GNUC__) && !defined(__clang__)
#    define BENCH_NO_VECTORISE __attribute__((optimize("no-tree-vectorize")))
#else
#    define BENCH_NO_VECTORISE
#endif

namespace {

constexpr std::size_t fields = 10;

// Ten columns of floats: a position, a velocity, an acceleration and four
// more fields. Every pass moves the position by the velocity and the
// velocity by the acceleration, the least arithmetic of an update, and adds
// the step to the other six, so every field is read and written. Nothing
// sinks into subnormal numbers or overflows however many frames run: the
// fields only grow, the position about as the cube of the frame count.
class Columns {
public:
    explicit Columns(std::size_t count) : count_(count), data_(std::make_unique<float[]>(count * fields)) {
        // Values in [-1, 1) from a small linear congruential generator, so
        // that nothing is a constant the compiler could see through.
        std::uint32_t state = 12345u;
        for (std::size_t i = 0; i < count * fields; ++i) {
            state = state * 1664525u + 1013904223u;
            data_[i] = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
        }
    }

    std::size_t count() const noexcept { return count_; }
    float* column(std::size_t field) noexcept { return data_.get() + field * count_; }

private:
    std::size_t count_;
    std::unique_ptr<float[]> data_;
};

// The pass over one record.
inline void advance(float& x, float& y, float& vx, float& vy, float& ax, float& ay, float& p, float& q, float& u,
                    float& w, float dt) noexcept {
    x = x + vx * dt;
    y = y + vy * dt;
    vx = vx + ax * dt;
    vy = vy + ay * dt;
    ax = ax + dt;
    ay = ay + dt;
    p = p + dt;
    q = q + dt;
    u = u + dt;
    w = w + dt;
}

// The two forms. The columns are separate arrays, which the restrict
// qualifiers tell the vectoriser; both forms are kept out of line so that each
// keeps its own code generation.
[[gnu::noinline]] BENCH_NO_VECTORISE void pass_plain(std::size_t n, float* __restrict x, float* __restrict y,
                                                     float* __restrict vx, float* __restrict vy, float* __restrict ax,
                                                     float* __restrict ay, float* __restrict p, float* __restrict q,
                                                     float* __restrict u, float* __restrict w, float dt) {
#if defined(__clang__)
#    pragma clang loop vectorize(disable) interleave(disable)
#endif
    for (std::size_t i = 0; i < n; ++i) {
        advance(x[i], y[i], vx[i], vy[i], ax[i], ay[i], p[i], q[i], u[i], w[i], dt);
    }
}

[[gnu::noinline]] void pass_vectorised(std::size_t n, float* __restrict x, float* __restrict y, float* __restrict vx,
                                       float* __restrict vy, float* __restrict ax, float* __restrict ay,
                                       float* __restrict p, float* __restrict q, float* __restrict u,
                                       float* __restrict w, float dt) {
    for (std::size_t i = 0; i < n; ++i) {
        advance(x[i], y[i], vx[i], vy[i], ax[i], ay[i], p[i], q[i], u[i], w[i], dt);
    }
}

// The scatter of the workload floor: one white pixel per record.
[[gnu::noinline]] void scatter(std::size_t n, const float* __restrict x, const float* __restrict y,
                               std::uint32_t* __restrict pixels) {
    constexpr std::uint32_t mask = bench::surface_size - 1;
    static_assert((bench::surface_size & mask) == 0, "the surface's side is a power of two");
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t column = std::bit_cast<std::uint32_t>(x[i]) & mask;
        const std::uint32_t row = std::bit_cast<std::uint32_t>(y[i]) & mask;
        pixels[row * bench::surface_size + column] = 0xFFFFFFFFu;
    }
}

void pass_workload(std::size_t n, float* __restrict x, float* __restrict y, float* __restrict vx, float* __restrict vy,
                   float* __restrict ax, float* __restrict ay, float* __restrict p, float* __restrict q,
                   float* __restrict u, float* __restrict w, float dt) {
    static std::unique_ptr<std::uint32_t[]> surface = std::make_unique<std::uint32_t[]>(
        static_cast<std::size_t>(bench::surface_size) * bench::surface_size);
    pass_vectorised(n, x, y, vx, vy, ax, ay, p, q, u, w, dt);
    scatter(n, x, y, surface.get());
}

// The workload floor shared by a team: the pass of each part's share of the
// records, and its pixels stored with relaxed atomic stores into one surface
// (the plain stores of x86-64), as a draw split between threads stores them.
void pass_workload_part(std::size_t begin, std::size_t end, float* const* c, std::uint32_t* pixels, float dt) {
    const std::size_t n = end - begin;
    pass_vectorised(n, c[0] + begin, c[1] + begin, c[2] + begin, c[3] + begin, c[4] + begin, c[5] + begin, c[6] + begin,
                    c[7] + begin, c[8] + begin, c[9] + begin, dt);
    if (pixels == nullptr) {
        return;
    }
    constexpr std::uint32_t mask = bench::surface_size - 1;
    const float* const x = c[0] + begin;
    const float* const y = c[1] + begin;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t column = std::bit_cast<std::uint32_t>(x[i]) & mask;
        const std::uint32_t row = std::bit_cast<std::uint32_t>(y[i]) & mask;
        std::atomic_ref<std::uint32_t>(pixels[row * bench::surface_size + column])
            .store(0xFFFFFFFFu, std::memory_order_relaxed);
    }
}

// A team that runs one job of `size` parts at a time, the caller taking part
// 0; the others spin between jobs, yielding their CPU at every turn (the
// floor's own hand-off, microseconds on idle cores, so that what the team
// measures is the memory's and the cores' share).
class SpinTeam {
public:
    explicit SpinTeam(int size) : size_(size) {
        for (int member = 1; member < size; ++member) {
            threads_.emplace_back([this, member] { serve(member); });
        }
    }
    SpinTeam(const SpinTeam&) = delete;
    SpinTeam& operator=(const SpinTeam&) = delete;
    ~SpinTeam() {
        stop_.store(true, std::memory_order_release);
        generation_.fetch_add(1, std::memory_order_acq_rel);
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    int size() const noexcept { return size_; }

    template <class F>
    void run(F& job) {
        job_ = [](void* context, int part) { (*static_cast<F*>(context))(part); };
        context_ = &job;
        left_.store(size_ - 1, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_acq_rel);
        job(0);
        while (left_.load(std::memory_order_acquire) != 0) {
            std::this_thread::yield();
        }
    }

private:
    void serve(int member) {
        std::uint64_t seen = 0;
        for (;;) {
            std::uint64_t now = generation_.load(std::memory_order_acquire);
            while (now == seen) {
                std::this_thread::yield();
                now = generation_.load(std::memory_order_acquire);
            }
            seen = now;
            if (stop_.load(std::memory_order_acquire)) {
                return;
            }
            job_(context_, member);
            left_.fetch_sub(1, std::memory_order_acq_rel);
        }
    }

    int size_;
    std::vector<std::thread> threads_;
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<int> left_{0};
    std::atomic<bool> stop_{false};
    void (*job_)(void*, int) = nullptr;
    void* context_ = nullptr;
};

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// threads/floor/workload/<size>/threads:<n>: the workload floor on n threads
// against the same on one, alternating in the same iterations, wall time: the
// share of a frame that n cores can take off when nothing but the memory
// traffic and the scatter are shared.
// The workload's pass of a part with its pixels marked in the part's own
// byte mask of the surface instead, then merged: every pixel some part
// marked is stored once, each part merging a band of rows.
void mark_part(std::size_t begin, std::size_t end, float* const* c, std::uint8_t* mask, float dt) {
    const std::size_t n = end - begin;
    pass_vectorised(n, c[0] + begin, c[1] + begin, c[2] + begin, c[3] + begin, c[4] + begin, c[5] + begin, c[6] + begin,
                    c[7] + begin, c[8] + begin, c[9] + begin, dt);
    constexpr std::uint32_t side = bench::surface_size - 1;
    const float* const x = c[0] + begin;
    const float* const y = c[1] + begin;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t column = std::bit_cast<std::uint32_t>(x[i]) & side;
        const std::uint32_t row = std::bit_cast<std::uint32_t>(y[i]) & side;
        mask[row * bench::surface_size + column] = 1;
    }
}

void floor_threads(benchmark::State& state, const bench::Size* size, int threads, bool scatter, bool masks) {
    Columns one(size->live);
    Columns many(size->live);
    float* a[fields];
    float* b[fields];
    for (std::size_t k = 0; k < fields; ++k) {
        a[k] = one.column(k);
        b[k] = many.column(k);
    }
    const auto surface = std::make_unique<std::uint32_t[]>(std::size_t{bench::surface_size} * bench::surface_size);
    std::uint32_t* const pixels = scatter ? surface.get() : nullptr;
    const float dt = bench::frame_step.count();
    SpinTeam team(threads);
    const std::size_t n = many.count();
    const auto parts = static_cast<std::size_t>(threads);
    constexpr std::size_t area = std::size_t{bench::surface_size} * bench::surface_size;
    const auto marks = std::make_unique<std::uint8_t[]>(area * parts);
    auto merge = [&](int part) {
        const auto p = static_cast<std::size_t>(part);
        const std::size_t begin = area / parts * p;
        const std::size_t end = p + 1 == parts ? area : area / parts * (p + 1);
        for (std::size_t i = begin; i < end; ++i) {
            std::uint8_t any = 0;
            for (std::size_t t = 0; t < parts; ++t) {
                any |= marks[t * area + i];
                marks[t * area + i] = 0;
            }
            if (any != 0) {
                surface[i] = 0xFFFFFFFFu;
            }
        }
    };
    auto job = [&](int part) {
        const auto p = static_cast<std::size_t>(part);
        const std::size_t begin = n / parts * p + std::min(p, n % parts);
        const std::size_t end = n / parts * (p + 1) + std::min(p + 1, n % parts);
        if (masks) {
            mark_part(begin, end, b, marks.get() + p * area, dt);
        } else {
            pass_workload_part(begin, end, b, pixels, dt);
        }
    };
    auto frame = [&] {
        team.run(job);
        if (masks) {
            team.run(merge);
        }
    };
    double one_seconds = 0.0;
    double many_seconds = 0.0;
    bool one_first = true;
    for (auto _ : state) {
        const double t0 = wall_seconds();
        if (one_first) {
            pass_workload_part(0, one.count(), a, pixels, dt);
        } else {
            frame();
        }
        const double t1 = wall_seconds();
        if (one_first) {
            frame();
        } else {
            pass_workload_part(0, one.count(), a, pixels, dt);
        }
        const double t2 = wall_seconds();
        one_seconds += one_first ? t1 - t0 : t2 - t1;
        many_seconds += one_first ? t2 - t1 : t1 - t0;
        one_first = !one_first;
        benchmark::ClobberMemory();
    }
    const double record_frames = static_cast<double>(n) * static_cast<double>(state.iterations());
    state.counters["one_thread_ns"] = benchmark::Counter(1e9 * one_seconds / record_frames);
    state.counters["threads_ns"] = benchmark::Counter(1e9 * many_seconds / record_frames);
    state.counters["ratio"] = benchmark::Counter(many_seconds / one_seconds);
    state.counters["live"] = benchmark::Counter(static_cast<double>(n));
}

using Pass = void (*)(std::size_t, float*, float*, float*, float*, float*, float*, float*, float*, float*, float*,
                      float);

void floor_pass(benchmark::State& state, Pass pass, const bench::Size* size) {
    Columns columns(size->live);
    float* c[fields];
    for (std::size_t k = 0; k < fields; ++k) {
        c[k] = columns.column(k);
    }
    const float dt = bench::frame_step.count();
    for (auto _ : state) {
        pass(columns.count(), c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], dt);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(c[0][0]);
    const double records = static_cast<double>(columns.count());
    const double frames = static_cast<double>(state.iterations());
    state.counters["per_particle"] = benchmark::Counter(records * frames,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["live"] = benchmark::Counter(records);
    // Read and written: twice the record's 40 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(2 * sizeof(float) * fields * columns.count()) *
                            state.iterations());
}

}  // namespace

namespace bench {

struct WorkloadFloor::State {
    explicit State(std::size_t records) : columns(records) {}
    Columns columns;
};

WorkloadFloor::WorkloadFloor(std::size_t records) : state_(std::make_unique<State>(records)) {}

WorkloadFloor::~WorkloadFloor() = default;

std::size_t WorkloadFloor::records() const noexcept {
    return state_->columns.count();
}

void WorkloadFloor::pass() noexcept {
    Columns& c = state_->columns;
    pass_workload(c.count(), c.column(0), c.column(1), c.column(2), c.column(3), c.column(4), c.column(5), c.column(6),
                  c.column(7), c.column(8), c.column(9), frame_step.count());
}

void register_floor() {
    for (const Size& size : sizes) {
        benchmark::RegisterBenchmark((std::string("floor/plain/") + size.label).c_str(), floor_pass, &pass_plain,
                                     &size);
        benchmark::RegisterBenchmark((std::string("floor/vectorised/") + size.label).c_str(), floor_pass,
                                     &pass_vectorised, &size);
        benchmark::RegisterBenchmark((std::string("floor/workload/") + size.label).c_str(), floor_pass, &pass_workload,
                                     &size);
    }
}

void register_floor_threads(int threads) {
    for (const Size& size : sizes) {
        for (const int kind : {0, 1, 2}) {
            const char* name = kind == 0 ? "vectorised/" : kind == 1 ? "workload/" : "marked/";
            benchmark::RegisterBenchmark(
                (std::string("threads/floor/") + name + size.label + "/threads:" + std::to_string(threads)).c_str(),
                floor_threads, &size, threads, kind != 0, kind == 2)
                ->Iterations(static_cast<benchmark::IterationCount>(size.timed_frames))
                ->UseRealTime();
        }
    }
}

}  // namespace bench
