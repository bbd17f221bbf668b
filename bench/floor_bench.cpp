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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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

}  // namespace bench
