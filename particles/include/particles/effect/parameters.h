#pragma once
// The parameter kinds of particle components: how one value of a new
// particle is chosen. Constant and Random are scalar kinds; Polar is a vector
// kind and configures both axes of a component at once.
//
// Every draw takes the simulation's engine by reference (any 32-bit engine
// with std::mt19937's interface; the library's is RandomEngine). The number of engine
// outputs a draw consumes is fixed (Constant none, Random one, Polar two), so
// the sequence of particles depends only on the sequence of calls.

#include <particles/effect/vec2.h>

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace particles {

// Always `value`.
struct Constant {
    float value;

    template <class E>
    constexpr float draw(E&) const noexcept {
        return value;
    }
};

// Uniform between min and max (min <= max), one engine output per draw.
struct Random {
    float min;
    float max;

    template <class E>
    float draw(E& engine) const {
        // Written out rather than left to a distribution so that every build
        // rounds the same way: u is in [0, 1] and is exactly 1 for the
        // largest outputs, which the float conversion rounds up to 2^32.
        const std::uint32_t n = static_cast<std::uint32_t>(engine());
        const float u = static_cast<float>(n) / 4294967296.0f;
        return u * (max - min) + min;
    }
};

// A vector of random length and direction: the magnitude is drawn first, then
// the angle (radians from +x towards +y), two engine outputs per draw.
struct Polar {
    float magnitude_min;
    float magnitude_max;
    float angle_min;
    float angle_max;

    template <class E>
    Vec2 draw(E& engine) const {
        const float r = Random{magnitude_min, magnitude_max}.draw(engine);
        const float a = Random{angle_min, angle_max}.draw(engine);
        return {std::cos(a) * r, std::sin(a) * r};
    }
};

namespace detail {

// Whether K is one of the scalar kinds, Constant or Random.
template <class K>
inline constexpr bool is_scalar_kind = std::is_same_v<K, Constant> || std::is_same_v<K, Random>;

// Whether every draw of K gives the same value: only Constant.
template <class K>
inline constexpr bool is_constant_kind = std::is_same_v<K, Constant>;

// Whether K is one of the three parameter kinds.
template <class K>
inline constexpr bool is_parameter_kind = is_scalar_kind<K> || std::is_same_v<K, Polar>;

}  // namespace detail
}  // namespace particles
