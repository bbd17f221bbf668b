#pragma once
// The parameter kinds of particle components: how one value of a new
// particle is chosen. Constant and Random are scalar kinds, one per axis.
// Polar, Ring, Disc and Line are vector kinds: each configures both axes of
// a component at once, from one draw.
//
// Every draw takes the simulation's engine by reference (any 32-bit engine
// with std::mt19937's interface; the library's is RandomEngine). The number of engine
// outputs a draw consumes is fixed (Constant none, Random one, Polar two,
// Ring none or one, Disc two, Line one), so the sequence of particles depends
// only on the sequence of calls. A Ring also takes the particle's index from
// its emitter, which draws nothing.
//
// Every draw is single-precision arithmetic in the order written beside it,
// with std::cos, std::sin and std::sqrt of a float, so that the same calls
// give the same bits wherever the library is built as documented.
//
// A definition (effect/definition.h) refuses, when it is compiled, a
// parameter that is NaN or infinite: a Constant value, either bound of a
// Random, any of the four bounds of a Polar, any value of a Ring, a Disc or
// a Line ("<component>_a_parameter_is_not_finite"); and the mistakes named
// beside each kind.

#include <particles/effect/vec2.h>

#include <bit>
#include <cmath>
#include <cstddef>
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

// A vector at evenly spaced angles: particle k of an emitter (k counted
// from 0, see below) gets the angle
//   a = angle_start + float(k % count) * angle_span / float(count)
// (the product first, then the quotient, then the sum), and the magnitude
// r, drawn from `magnitude` (M: Constant, no engine output, or Random, one);
// the vector is (std::cos(a) * r, std::sin(a) * r). With the default span, a
// full turn, `count` particles make a closed ring of `count` evenly spaced
// points; a smaller span spreads them over an arc, one step of span / count
// apart from angle_start on, so the last is one step short of its end.
// k is the particle's index in what its emitter makes: the number of
// particles a continuous emitter of the instance had emitted before it, its
// place in a burst (0 to count - 1 of that burst: a Burst at spawn, an
// on-death emitter or an OnDeath child), or for a Trail child the number of
// particles its parent record had emitted for that trail before it. A Ring only draws
// with an index, which a ParticleType holding one passes from its emitter.
//   Velocity<Ring<Constant>>{.ring = {.count = 12, .magnitude = {90.0f}}}
// A definition refuses a count below 1 or above 2^24 = 16777216, where the
// float of k would no longer be exact ("<component>_a_Ring_count_must_be_from_1_to_16777216"),
// a magnitude that is a Random with one value or with min above max (as a
// Random of that component), and an angle_start or angle_span x count that
// is not finite or beyond half the largest float, where an angle could
// overflow ("<component>_a_parameter_is_not_finite"). Those
// checks are made where a definition is compiled; a Ring made at run time
// with a count below 1 draws as one of 1.
template <class M = Constant>
struct Ring {
    static_assert(std::is_same_v<M, Constant> || std::is_same_v<M, Random>,
                  "the magnitude of a Ring must be particles::Constant or particles::Random");

    std::int32_t count = 0;
    M magnitude{};
    float angle_start = 0.0f;
    float angle_span = 6.2831855f;  // 2 pi as a float

    template <class E>
    Vec2 draw(E& engine, std::uint64_t index) const {
        // A count below 1 (only a Ring made at run time can have one) draws
        // as a count of 1, rather than divide by 0.
        const std::uint64_t n = count > 0 ? static_cast<std::uint64_t>(count) : 1;
        const float k = static_cast<float>(index % n);
        const float a = angle_start + k * angle_span / static_cast<float>(n);
        const float r = magnitude.draw(engine);
        return {std::cos(a) * r, std::sin(a) * r};
    }
};

// A point uniform by area in a disc, or in an annulus between two radii, or in a
// sector of either: two engine outputs, the radius first, then the angle.
//   s = Random{radius_min * radius_min, radius_max * radius_max} drawn,
//   r = std::sqrt(s), a = Random{angle_min, angle_max} drawn,
//   the vector (std::cos(a) * r, std::sin(a) * r).
// The square root of a uniform square is what makes equal areas equally
// likely (a uniform radius, as Polar draws it, crowds the centre).
//   Position<Disc>{.disc = {.radius_max = 12.0f}}
// A definition refuses a negative radius_min
// ("<component>_a_Disc_radius_must_not_be_negative"), a radius_min above
// radius_max ("<component>_a_Disc_radius_min_is_above_max"), and a radius
// of 1.8e19 or more, whose square is not finite
// ("<component>_a_parameter_is_not_finite"). The angles may come in either
// order, as a Polar's may.
struct Disc {
    float radius_min = 0.0f;
    float radius_max = 0.0f;
    float angle_min = 0.0f;
    float angle_max = 6.2831855f;  // 2 pi as a float

    template <class E>
    Vec2 draw(E& engine) const {
        const float s = Random{radius_min * radius_min, radius_max * radius_max}.draw(engine);
        const float r = std::sqrt(s);
        const float a = Random{angle_min, angle_max}.draw(engine);
        return {std::cos(a) * r, std::sin(a) * r};
    }
};

// A point uniform on the segment from `from` to `to`, one engine output:
//   u = n / 2^32 as Random draws it, the vector
//   (u * (to.x - from.x) + from.x, u * (to.y - from.y) + from.y).
//   Position<Line>{.line = {.from = {-40.0f, 0.0f}, .to = {40.0f, 0.0f}}}
// from equal to to is a point. A definition refuses an end that is not
// finite or beyond half the largest float, where the difference of the ends
// would not be finite ("<component>_a_parameter_is_not_finite").
struct Line {
    Vec2 from;
    Vec2 to;

    template <class E>
    Vec2 draw(E& engine) const {
        const std::uint32_t n = static_cast<std::uint32_t>(engine());
        const float u = static_cast<float>(n) / 4294967296.0f;
        return {u * (to.x - from.x) + from.x, u * (to.y - from.y) + from.y};
    }
};

namespace detail {

// Whether v is neither NaN nor infinite (no arithmetic, so that a constant
// evaluation never makes a NaN of its own).
constexpr bool is_finite(float v) noexcept {
    return v >= -std::numeric_limits<float>::max() && v <= std::numeric_limits<float>::max();
}

// What is wrong with a parameter, in the order they are looked for.
enum class ParameterMistake {
    none,
    one_value,
    not_finite,
    min_above_max,
    ring_count_out_of_range,
    disc_radius_negative,
    disc_radius_min_above_max,
};

// Constant's and Random's are constexpr rather than consteval, so that a
// Ring's check, a function template, can call them (Clang 14 refuses a
// consteval call from one).
constexpr ParameterMistake mistake_in(const Constant& p) {
    return is_finite(p.value) ? ParameterMistake::none : ParameterMistake::not_finite;
}

constexpr ParameterMistake mistake_in(const Random& p) {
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

// A Ring's count first, then its magnitude as a Constant or Random, then its
// angles.
template <class M>
consteval ParameterMistake mistake_in(const Ring<M>& p) {
    const std::int32_t count = p.count;
    if (count < 1 || count > (1 << 24)) {
        return ParameterMistake::ring_count_out_of_range;
    }
    const ParameterMistake magnitude = mistake_in(p.magnitude);
    if (magnitude != ParameterMistake::none) {
        return magnitude;
    }
    // |angle_start| and |angle_span| x count within half the largest float,
    // so that the angle is finite for every k; tested without making an
    // infinity (which would end the constant evaluation on its own).
    constexpr float half = std::numeric_limits<float>::max() / 2.0f;
    const float largest_span = half / static_cast<float>(p.count);
    const bool finite = p.angle_start >= -half && p.angle_start <= half && p.angle_span >= -largest_span &&
                        p.angle_span <= largest_span;
    return finite ? ParameterMistake::none : ParameterMistake::not_finite;
}

consteval ParameterMistake mistake_in(const Disc& p) {
    const bool finite = is_finite(p.radius_min) && is_finite(p.radius_max) && is_finite(p.angle_min) &&
                        is_finite(p.angle_max);
    if (!finite) {
        return ParameterMistake::not_finite;
    }
    if (p.radius_min < 0.0f) {
        return ParameterMistake::disc_radius_negative;
    }
    if (p.radius_min > p.radius_max) {
        return ParameterMistake::disc_radius_min_above_max;
    }
    // Below 1.8e19 the square is finite.
    return p.radius_max < 1.8e19f ? ParameterMistake::none : ParameterMistake::not_finite;
}

// Ends within half the largest float, so that their differences are finite.
consteval ParameterMistake mistake_in(const Line& p) {
    constexpr float half = std::numeric_limits<float>::max() / 2.0f;
    const auto within = [&](float v) { return v >= -half && v <= half; };
    const bool finite = within(p.from.x) && within(p.from.y) && within(p.to.x) && within(p.to.y);
    return finite ? ParameterMistake::none : ParameterMistake::not_finite;
}

template <class K>
struct IsRingImpl : std::false_type {};
template <class M>
struct IsRingImpl<Ring<M>> : std::true_type {};

// Whether K is a Ring, whose draw takes the particle's index.
template <class K>
inline constexpr bool is_ring_kind = IsRingImpl<K>::value;

// Whether K is one of the vector kinds, which configure both axes at once.
template <class K>
inline constexpr bool is_vector_kind = std::is_same_v<K, Polar> || is_ring_kind<K> || std::is_same_v<K, Disc> ||
                                       std::is_same_v<K, Line>;

// Whether K is one of the scalar kinds, Constant or Random.
template <class K>
inline constexpr bool is_scalar_kind = std::is_same_v<K, Constant> || std::is_same_v<K, Random>;

// Whether every draw of K gives the same value: only Constant.
template <class K>
inline constexpr bool is_constant_kind = std::is_same_v<K, Constant>;

// Whether K is one of the parameter kinds.
template <class K>
inline constexpr bool is_parameter_kind = is_scalar_kind<K> || is_vector_kind<K>;

// The engine outputs one draw of the kind K consumes (see above).
template <class K>
inline constexpr std::size_t engine_outputs_of_kind = 0;
template <>
inline constexpr std::size_t engine_outputs_of_kind<Random> = 1;
template <>
inline constexpr std::size_t engine_outputs_of_kind<Polar> = 2;
template <>
inline constexpr std::size_t engine_outputs_of_kind<Ring<Random>> = 1;
template <>
inline constexpr std::size_t engine_outputs_of_kind<Disc> = 2;
template <>
inline constexpr std::size_t engine_outputs_of_kind<Line> = 1;

}  // namespace detail
}  // namespace particles
