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

#include "floor_bench.h"

#include "scene.h"

#include <benchmark/benchmark.h>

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

void register_floor() {
    for (const Size& size : sizes) {
        benchmark::RegisterBenchmark((std::string("floor/plain/") + size.label).c_str(), floor_pass, &pass_plain,
                                     &size);
        benchmark::RegisterBenchmark((std::string("floor/vectorised/") + size.label).c_str(), floor_pass,
                                     &pass_vectorised, &size);
    }
}

}  // namespace bench
