#pragma once
// Test-side replay of the engine draws, written independently of the library
// so that expected records can be derived by hand.

#include <cstdint>
#include <random>

namespace test {

// One engine output mapped to [min, max]: u = n / 2^32, then u * (max - min) + min.
inline float uniform(std::mt19937& engine, float min, float max) {
    const std::uint32_t n = static_cast<std::uint32_t>(engine());
    const float u = static_cast<float>(n) / 4294967296.0f;
    return u * (max - min) + min;
}

// Whether two engines are in the same state (have produced equally many outputs).
inline bool same_state(const std::mt19937& a, const std::mt19937& b) {
    return a == b;
}

// Whether an engine of another type (the library's) is where a standard one
// is in the same sequence: their next two blocks of outputs agree.
template <class E>
bool same_position(E engine, std::mt19937 reference) {
    for (int i = 0; i < 1248; ++i) {
        if (static_cast<std::uint32_t>(engine()) != static_cast<std::uint32_t>(reference())) {
            return false;
        }
    }
    return true;
}

// An engine that has already produced `n` outputs.
inline std::mt19937 engine_after(unsigned long long n) {
    std::mt19937 engine;
    engine.discard(n);
    return engine;
}

}  // namespace test
