#pragma once
// The parameter kinds of particle components: how one value of a new
// particle is chosen. Constant and Random are scalar kinds; Polar is a vector
// kind and configures both axes of a component at once.
//
// Every draw takes the simulation's engine by reference (any 32-bit engine
// with std::mt19937's interface; the library's is RandomEngine). The number of engine
// outputs a draw consumes is fixed (Constant none, Random one, Polar two), so
// the sequence of particles depends only on the sequence of calls.
//
// A definition (effect/definition.h) refuses, when it is compiled, a
// parameter that is NaN or infinite: a Constant value, either bound of a
// Random, any of the four bounds of a Polar ("<component>_a_parameter_is_not_finite").

#include <particles/effect/vec2.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace particles {
namespace detail {

// The bits of the max of a Random written with fewer than two values: a NaN
// that no arithmetic produces, so that such a Random can be told from one
// given a NaN max.
inline constexpr std::uint32_t random_max_unset_bits = 0x7fc0'51a7u;

}  // namespace detail

// Always `value`.
struct Constant {
    float value;

    template <class E>
    constexpr float draw(E&) const noexcept {
        return value;
    }
};

// Uniform between min and max, one engine output per draw. Both are given,
// min first: a definition refuses a Random written with one value or none
// ({0.5f} or {}: "<component>_a_Random_needs_both_min_and_max") and one whose
// min is above its max ("<component>_a_Random_has_min_above_max"); min equal
// to max is allowed. Those checks are made where a definition is compiled,
// not here: a Random made at run time is not checked.
struct Random {
    float min = 0.0f;
    float max = std::bit_cast<float>(detail::random_max_unset_bits);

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

// Whether v is neither NaN nor infinite (no arithmetic, so that a constant
// evaluation never makes a NaN of its own).
constexpr bool is_finite(float v) noexcept {
    return v >= -std::numeric_limits<float>::max() && v <= std::numeric_limits<float>::max();
}

// What is wrong with a parameter, in the order they are looked for.
enum class ParameterMistake { none, one_value, not_finite, min_above_max };

consteval ParameterMistake mistake_in(const Constant& p) {
    return is_finite(p.value) ? ParameterMistake::none : ParameterMistake::not_finite;
}

consteval ParameterMistake mistake_in(const Random& p) {
    if (std::bit_cast<std::uint32_t>(p.max) == random_max_unset_bits) {
        return ParameterMistake::one_value;
    }
    if (!is_finite(p.min) || !is_finite(p.max)) {
        return ParameterMistake::not_finite;
    }
    return p.min > p.max ? ParameterMistake::min_above_max : ParameterMistake::none;
}

consteval ParameterMistake mistake_in(const Polar& p) {
    const bool finite = is_finite(p.magnitude_min) && is_finite(p.magnitude_max) && is_finite(p.angle_min) &&
                        is_finite(p.angle_max);
    return finite ? ParameterMistake::none : ParameterMistake::not_finite;
}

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
