// The random engines: std::mt19937 against RandomEngine, which yields the
// same sequence. One output per iteration, then one uniform float between
// -4 and 4 from one output, written as Random::draw writes it. The figures
// are per output; the sum of the outputs is kept so that none is dropped.
//
// Registered here and run by the main of particles_bench.cpp.

#include <particles/effect/random_engine.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

namespace {

template <class Engine>
void engine_output(benchmark::State& state) {
    Engine engine;
    std::uint32_t sum = 0;
    for (auto _ : state) {
        sum += static_cast<std::uint32_t>(engine());
    }
    benchmark::DoNotOptimize(sum);
}

template <class Engine>
void engine_float(benchmark::State& state) {
    constexpr float min = -4.0f;
    constexpr float max = 4.0f;
    Engine engine;
    float sum = 0.0f;
    for (auto _ : state) {
        const std::uint32_t n = static_cast<std::uint32_t>(engine());
        const float u = static_cast<float>(n) / 4294967296.0f;
        sum += u * (max - min) + min;
    }
    benchmark::DoNotOptimize(sum);
}

using particles::detail::RandomEngine;

BENCHMARK(engine_output<std::mt19937>)->Name("engine/std_mt19937");
BENCHMARK(engine_output<RandomEngine>)->Name("engine/random_engine");
BENCHMARK(engine_float<std::mt19937>)->Name("engine/std_mt19937/float");
BENCHMARK(engine_float<RandomEngine>)->Name("engine/random_engine/float");

}  // namespace
