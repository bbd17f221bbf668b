#pragma once
// Particle components: each chooses one aspect of a new particle (lifetime,
// starting offset, velocity, acceleration, drag) from its parameters.
//
// A component initialises one data component (`Own`) and names its data list
// (`Data`): that data component, then those its step touches, transitively
// (DataClosure). Its init writes the initial values into a record whose list
// contains that data, drawing from the engine in a fixed order: x before y,
// and for Polar the magnitude before the angle. Its init_constants writes only
// the values that are the same for every particle (those of Constant
// parameters), drawing nothing; `drawn` tells which fields those are not.
//
// The four two-axis components are one template, AxesImpl<D, X, Y>, over the
// data component they initialise. They take one parameter kind per axis
// (Constant or Random, the two may differ), or one vector kind for both axes
// (effect/parameters.h), in which case they hold a single parameter named
// after it (`polar`, `ring`, `disc`, `line`) whose one draw gives both axes:
//   Velocity<Constant, Random>{.x = {0.0f}, .y = {40.0f, 60.0f}}
//   Velocity<Polar, Polar>{.polar = {80.0f, 120.0f, 0.0f, 3.1415927f}}
//   Velocity<Ring<Random>, Ring<Random>>{.ring = {.count = 16, .magnitude = {80.0f, 100.0f}}}
//   Position<Disc, Disc>{.disc = {.radius_max = 12.0f}}
//   Position<Line, Line>{.line = {.from = {-40.0f, 0.0f}, .to = {40.0f, 0.0f}}}
// (the short names take one kind for both axes too: Position<Disc>). Ring,
// Disc and Line are kinds of Position, Velocity and Acceleration; Drag takes
// the scalar kinds and Polar. A component with a Ring hands the particle's
// index to it: its init takes the index too, and `uses_index` says so.
//
// A definition (effect/definition.h) refuses, when it is compiled, the
// mistakes of a component's parameters (effect/parameters.h), each named
// after the component as a definition writes it: "Velocity_a_Random_has_min_above_max".

#include <particles/effect/parameters.h>
#include <particles/effect/particle_data.h>
#include <particles/effect/refusals.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

namespace particles::detail {

// The axis kinds of a two-axis component must both be scalar or both the
// same vector kind; Polar's own rule is checked first, in its own words.
template <class X, class Y>
inline constexpr bool valid_axis_kinds = is_parameter_kind<X>&& is_parameter_kind<Y>;
template <class X, class Y>
inline constexpr bool consistent_axis_kinds = std::is_same_v<X, Polar> == std::is_same_v<Y, Polar>;
template <class X, class Y>
inline constexpr bool consistent_vector_kinds = (!is_vector_kind<X> && !is_vector_kind<Y>) || std::is_same_v<X, Y>;

// The refusals of parameter mistakes in the component that initialises Own.
// The shapes' refusals are null for the components that cannot take them.
struct ParameterRefusals {
    void (*one_value)() = nullptr;
    void (*not_finite)() = nullptr;
    void (*min_above_max)() = nullptr;
    void (*ring_count)() = nullptr;
    void (*disc_radius_negative)() = nullptr;
    void (*disc_radius_min_above_max)() = nullptr;
};

template <class Own>
inline constexpr ParameterRefusals parameter_refusals{};
template <>
inline constexpr ParameterRefusals parameter_refusals<LifetimeData>{refused::Lifetime_a_Random_needs_both_min_and_max,
                                                                    refused::Lifetime_a_parameter_is_not_finite,
                                                                    refused::Lifetime_a_Random_has_min_above_max};
template <>
inline constexpr ParameterRefusals parameter_refusals<PositionData>{
    refused::Position_a_Random_needs_both_min_and_max,    refused::Position_a_parameter_is_not_finite,
    refused::Position_a_Random_has_min_above_max,         refused::Position_a_Ring_count_must_be_from_1_to_16777216,
    refused::Position_a_Disc_radius_must_not_be_negative, refused::Position_a_Disc_radius_min_is_above_max};
template <>
inline constexpr ParameterRefusals parameter_refusals<VelocityData>{
    refused::Velocity_a_Random_needs_both_min_and_max,    refused::Velocity_a_parameter_is_not_finite,
    refused::Velocity_a_Random_has_min_above_max,         refused::Velocity_a_Ring_count_must_be_from_1_to_16777216,
    refused::Velocity_a_Disc_radius_must_not_be_negative, refused::Velocity_a_Disc_radius_min_is_above_max};
template <>
inline constexpr ParameterRefusals parameter_refusals<AccelerationData>{
    refused::Acceleration_a_Random_needs_both_min_and_max,
    refused::Acceleration_a_parameter_is_not_finite,
    refused::Acceleration_a_Random_has_min_above_max,
    refused::Acceleration_a_Ring_count_must_be_from_1_to_16777216,
    refused::Acceleration_a_Disc_radius_must_not_be_negative,
    refused::Acceleration_a_Disc_radius_min_is_above_max};
template <>
inline constexpr ParameterRefusals parameter_refusals<DragData>{refused::Drag_a_Random_needs_both_min_and_max,
                                                                refused::Drag_a_parameter_is_not_finite,
                                                                refused::Drag_a_Random_has_min_above_max};

// Refuses a parameter of the component that initialises Own, if it is wrong.
template <class Own, class K>
consteval void refuse_parameter_mistake(const K& parameter) {
    constexpr ParameterRefusals refusals = parameter_refusals<Own>;
    switch (mistake_in(parameter)) {
    case ParameterMistake::none:
        break;
    case ParameterMistake::one_value:
        refusals.one_value();
        break;
    case ParameterMistake::not_finite:
        refusals.not_finite();
        break;
    case ParameterMistake::min_above_max:
        refusals.min_above_max();
        break;
    case ParameterMistake::ring_count_out_of_range:
        refusals.ring_count();
        break;
    case ParameterMistake::disc_radius_negative:
        refusals.disc_radius_negative();
        break;
    case ParameterMistake::disc_radius_min_above_max:
        refusals.disc_radius_min_above_max();
        break;
    }
}

// Lifetime in seconds, Constant or Random. A definition refuses a lifetime
// that can be 0 or below: a Constant not above 0
// ("Lifetime_a_Constant_lifetime_must_be_above_0"), a Random whose min is not
// above 0 ("Lifetime_a_Random_lifetime_min_must_be_above_0"). A particle type
// made at run time is checked on every particle made instead: a drawn
// lifetime that is not greater than 0 is rejected there.
template <class K>
struct LifetimeImpl {
    static_assert(is_parameter_kind<K>,
                  "a component parameter kind must be particles::Constant, particles::Random, particles::Polar, "
                  "particles::Ring, particles::Disc or particles::Line");
    static_assert(!is_parameter_kind<K> || is_scalar_kind<K>,
                  "the lifetime of a Lifetime must be particles::Constant or particles::Random");

    using Own = LifetimeData;
    using Data = DataClosure<LifetimeData>;
    // age starts at 0 for every particle; inv_lifetime is drawn unless constant.
    static constexpr std::array<bool, 2> drawn{false, !is_constant_kind<K>};
    static constexpr std::size_t engine_outputs = engine_outputs_of_kind<K>;

    K lifetime;

    template <class R, class E>
    void init(R& record, E& engine) const {
        const float l = lifetime.draw(engine);
        // Not a number passes: only values known to be 0 or below are refused.
        if (l <= 0.0f) {
            throw std::invalid_argument("particle type with negative lifetime");
        }
        get<LifetimeData>(record).inv_lifetime = 1.0f / l;
    }

    // Whether init would refuse the lifetime it draws from `engine`, drawing
    // what init draws.
    template <class E>
    bool refuses(E& engine) const {
        return lifetime.draw(engine) <= 0.0f;
    }

    template <class R>
    constexpr void init_constants(R& record) const noexcept {
        if constexpr (is_constant_kind<K>) {
            get<LifetimeData>(record).inv_lifetime = 1.0f / lifetime.value;
        }
    }

    // Refuses the mistakes of a definition's lifetime (see above).
    consteval void refuse_mistakes() const {
        refuse_parameter_mistake<LifetimeData>(lifetime);
        if constexpr (is_constant_kind<K>) {
            if (!(lifetime.value > 0.0f)) {
                refused::Lifetime_a_Constant_lifetime_must_be_above_0();
            }
        } else {
            if (!(lifetime.min > 0.0f)) {
                refused::Lifetime_a_Random_lifetime_min_must_be_above_0();
            }
        }
    }
};

// The initial value of the record's D, one parameter per axis.
template <class D, class X, class Y>
struct AxesImpl {
    static_assert(valid_axis_kinds<X, Y>,
                  "a component parameter kind must be particles::Constant, particles::Random, particles::Polar, "
                  "particles::Ring, particles::Disc or particles::Line");
    static_assert(!valid_axis_kinds<X, Y> || consistent_axis_kinds<X, Y>,
                  "Polar must be used for both axes or for neither");
    static_assert(!valid_axis_kinds<X, Y> || !consistent_axis_kinds<X, Y> || consistent_vector_kinds<X, Y>,
                  "Ring, Disc and Line must be used for both axes or for neither, the same on both");

    using Own = D;
    using Data = DataClosure<D>;
    static constexpr std::array<bool, 2> drawn{!is_constant_kind<X>, !is_constant_kind<Y>};
    static constexpr std::size_t engine_outputs = engine_outputs_of_kind<X> + engine_outputs_of_kind<Y>;

    X x;
    Y y;

    template <class R, class E>
    void init(R& record, E& engine) const {
        D& data = get<D>(record);
        data.x = x.draw(engine);
        data.y = y.draw(engine);
    }

    template <class R>
    constexpr void init_constants(R& record) const noexcept {
        if constexpr (is_constant_kind<X>) {
            get<D>(record).x = x.value;
        }
        if constexpr (is_constant_kind<Y>) {
            get<D>(record).y = y.value;
        }
    }

    // Refuses the mistakes of a definition's parameters, x before y.
    consteval void refuse_mistakes() const {
        refuse_parameter_mistake<D>(x);
        refuse_parameter_mistake<D>(y);
    }
};

// Both axes of D from one Polar draw.
template <class D>
struct AxesImpl<D, Polar, Polar> {
    using Own = D;
    using Data = DataClosure<D>;
    static constexpr std::array<bool, 2> drawn{true, true};
    static constexpr std::size_t engine_outputs = engine_outputs_of_kind<Polar>;

    Polar polar;

    template <class R, class E>
    void init(R& record, E& engine) const {
        const Vec2 v = polar.draw(engine);
        D& data = get<D>(record);
        data.x = v.x;
        data.y = v.y;
    }

    template <class R>
    constexpr void init_constants(R&) const noexcept {}

    // Refuses the mistakes of a definition's parameter.
    consteval void refuse_mistakes() const { refuse_parameter_mistake<D>(polar); }
};

// Ring, Disc and Line are not kinds of Drag.
template <class D>
inline constexpr bool takes_shapes = !std::is_same_v<D, DragData>;

// Both axes of D at evenly spaced angles, from the particle's index and one
// Ring draw.
template <class D, class M>
struct AxesImpl<D, Ring<M>, Ring<M>> {
    static_assert(takes_shapes<D>, "Ring, Disc and Line are kinds of Position, Velocity and Acceleration, not of Drag");

    using Own = D;
    using Data = DataClosure<D>;
    static constexpr std::array<bool, 2> drawn{true, true};
    static constexpr std::size_t engine_outputs = engine_outputs_of_kind<Ring<M>>;
    static constexpr bool uses_index = true;

    Ring<M> ring;

    template <class R, class E>
    void init(R& record, E& engine, std::uint64_t index) const {
        const Vec2 v = ring.draw(engine, index);
        D& data = get<D>(record);
        data.x = v.x;
        data.y = v.y;
    }

    template <class R>
    constexpr void init_constants(R&) const noexcept {}

    consteval void refuse_mistakes() const { refuse_parameter_mistake<D>(ring); }
};

// Both axes of D from one Disc draw.
template <class D>
struct AxesImpl<D, Disc, Disc> {
    static_assert(takes_shapes<D>, "Ring, Disc and Line are kinds of Position, Velocity and Acceleration, not of Drag");

    using Own = D;
    using Data = DataClosure<D>;
    static constexpr std::array<bool, 2> drawn{true, true};
    static constexpr std::size_t engine_outputs = engine_outputs_of_kind<Disc>;

    Disc disc;

    template <class R, class E>
    void init(R& record, E& engine) const {
        const Vec2 v = disc.draw(engine);
        D& data = get<D>(record);
        data.x = v.x;
        data.y = v.y;
    }

    template <class R>
    constexpr void init_constants(R&) const noexcept {}

    consteval void refuse_mistakes() const { refuse_parameter_mistake<D>(disc); }
};

// Both axes of D from one Line draw.
template <class D>
struct AxesImpl<D, Line, Line> {
    static_assert(takes_shapes<D>, "Ring, Disc and Line are kinds of Position, Velocity and Acceleration, not of Drag");

    using Own = D;
    using Data = DataClosure<D>;
    static constexpr std::array<bool, 2> drawn{true, true};
    static constexpr std::size_t engine_outputs = engine_outputs_of_kind<Line>;

    Line line;

    template <class R, class E>
    void init(R& record, E& engine) const {
        const Vec2 v = line.draw(engine);
        D& data = get<D>(record);
        data.x = v.x;
        data.y = v.y;
    }

    template <class R>
    constexpr void init_constants(R&) const noexcept {}

    consteval void refuse_mistakes() const { refuse_parameter_mistake<D>(line); }
};

// Whether the component C takes the particle's index (a Ring's).
template <class C>
inline constexpr bool uses_index = requires {
    requires C::uses_index;
};

// Starting offset in pixels; the spawn point is added by the emitter.
template <class X, class Y>
using PositionImpl = AxesImpl<PositionData, X, Y>;
// Velocity in pixels per second.
template <class X, class Y>
using VelocityImpl = AxesImpl<VelocityData, X, Y>;
// Acceleration in pixels per second squared.
template <class X, class Y>
using AccelerationImpl = AxesImpl<AccelerationData, X, Y>;
// Drag in 1 per second.
template <class X, class Y>
using DragImpl = AxesImpl<DragData, X, Y>;

template <class C>
struct IsComponentImpl : std::false_type {};
template <class K>
struct IsComponentImpl<LifetimeImpl<K>> : std::true_type {};
template <class D, class X, class Y>
struct IsComponentImpl<AxesImpl<D, X, Y>>
    : std::bool_constant<std::is_same_v<D, PositionData> || std::is_same_v<D, VelocityData> ||
                         std::is_same_v<D, AccelerationData> || std::is_same_v<D, DragData>> {};

// is_component<C>: whether C is one of the five components.
template <class C>
inline constexpr bool is_component = IsComponentImpl<C>::value;

template <class C>
struct IsLifetimeImpl : std::false_type {};
template <class K>
struct IsLifetimeImpl<LifetimeImpl<K>> : std::true_type {};

// is_lifetime<C>: whether C is a LifetimeImpl.
template <class C>
inline constexpr bool is_lifetime = IsLifetimeImpl<C>::value;

}  // namespace particles::detail
