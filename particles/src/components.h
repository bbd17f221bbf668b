#pragma once
// Particle components: each chooses one aspect of a new particle (lifetime,
// starting offset, velocity, acceleration, drag) from its parameters.
//
// A component names its data list (`Data`): its own data component first,
// then those that its data component's step touches. Its init writes the
// initial values into a record whose list contains that data, drawing from
// the engine in a fixed order: x before y, and for Polar the magnitude before
// the angle.
//
// Two-axis components take one parameter kind per axis (Constant or Random,
// the two may differ), or Polar for both axes, in which case they hold a
// single `polar` parameter whose one draw gives both axes.

#include "parameters.h"
#include "particle_data.h"

#include <random>
#include <stdexcept>
#include <type_traits>

namespace particles::detail {

// The axis kinds of a two-axis component must both be Polar or both scalar.
template <class X, class Y>
inline constexpr bool valid_axis_kinds = is_parameter_kind<X> && is_parameter_kind<Y>;
template <class X, class Y>
inline constexpr bool consistent_axis_kinds = std::is_same_v<X, Polar> == std::is_same_v<Y, Polar>;

#define EMBERFX_CHECK_AXIS_KINDS(X, Y)                                                                     \
    static_assert(valid_axis_kinds<X, Y>,                                                                  \
                  "a component parameter kind must be particles::Constant, particles::Random or "          \
                  "particles::Polar");                                                                     \
    static_assert(!valid_axis_kinds<X, Y> || consistent_axis_kinds<X, Y>,                                 \
                  "Polar must be used for both axes or for neither")

// Lifetime in seconds, Constant or Random. A drawn lifetime that is not
// greater than 0 is rejected on every particle made.
template <class K>
struct LifetimeImpl {
    static_assert(is_parameter_kind<K>,
                  "a component parameter kind must be particles::Constant, particles::Random or "
                  "particles::Polar");
    static_assert(!is_parameter_kind<K> || is_scalar_kind<K>,
                  "the lifetime of a LifetimeImpl must be particles::Constant or particles::Random");

    using Data = TypeList<LifetimeData>;

    K lifetime;

    template <class R>
    void init(R& record, std::mt19937& engine) const {
        const float l = lifetime.draw(engine);
        // Not a number passes: only values known to be 0 or below are refused.
        if (l <= 0.0f) {
            throw std::invalid_argument("particle type with negative lifetime");
        }
        get<LifetimeData>(record).inv_lifetime = 1.0f / l;
    }
};

// Writes (draw of x, draw of y) into the record's D.
template <class D, class R, class X, class Y>
void init_axes(R& record, const X& x, const Y& y, std::mt19937& engine) {
    D& data = get<D>(record);
    data.x = x.draw(engine);
    data.y = y.draw(engine);
}

// Writes one Polar draw into the record's D.
template <class D, class R>
void init_polar(R& record, const Polar& polar, std::mt19937& engine) {
    const Vec2 v = polar.draw(engine);
    D& data = get<D>(record);
    data.x = v.x;
    data.y = v.y;
}

// Starting offset in pixels; the spawn point is added by the emitter.
template <class X, class Y>
struct PositionImpl {
    EMBERFX_CHECK_AXIS_KINDS(X, Y);

    using Data = TypeList<PositionData>;

    X x;
    Y y;

    template <class R>
    void init(R& record, std::mt19937& engine) const {
        init_axes<PositionData>(record, x, y, engine);
    }
};

template <>
struct PositionImpl<Polar, Polar> {
    using Data = TypeList<PositionData>;

    Polar polar;

    template <class R>
    void init(R& record, std::mt19937& engine) const {
        init_polar<PositionData>(record, polar, engine);
    }
};

// Velocity in pixels per second.
template <class X, class Y>
struct VelocityImpl {
    EMBERFX_CHECK_AXIS_KINDS(X, Y);

    using Data = TypeList<VelocityData, PositionData>;

    X x;
    Y y;

    template <class R>
    void init(R& record, std::mt19937& engine) const {
        init_axes<VelocityData>(record, x, y, engine);
    }
};

template <>
struct VelocityImpl<Polar, Polar> {
    using Data = TypeList<VelocityData, PositionData>;

    Polar polar;

    template <class R>
    void init(R& record, std::mt19937& engine) const {
        init_polar<VelocityData>(record, polar, engine);
    }
};

// Acceleration in pixels per second squared.
template <class X, class Y>
struct AccelerationImpl {
    EMBERFX_CHECK_AXIS_KINDS(X, Y);

    using Data = TypeList<AccelerationData, VelocityData, PositionData>;

    X x;
    Y y;

    template <class R>
    void init(R& record, std::mt19937& engine) const {
        init_axes<AccelerationData>(record, x, y, engine);
    }
};

template <>
struct AccelerationImpl<Polar, Polar> {
    using Data = TypeList<AccelerationData, VelocityData, PositionData>;

    Polar polar;

    template <class R>
    void init(R& record, std::mt19937& engine) const {
        init_polar<AccelerationData>(record, polar, engine);
    }
};

// Drag in 1 per second.
template <class X, class Y>
struct DragImpl {
    EMBERFX_CHECK_AXIS_KINDS(X, Y);

    using Data = TypeList<DragData, VelocityData, PositionData>;

    X x;
    Y y;

    template <class R>
    void init(R& record, std::mt19937& engine) const {
        init_axes<DragData>(record, x, y, engine);
    }
};

template <>
struct DragImpl<Polar, Polar> {
    using Data = TypeList<DragData, VelocityData, PositionData>;

    Polar polar;

    template <class R>
    void init(R& record, std::mt19937& engine) const {
        init_polar<DragData>(record, polar, engine);
    }
};

#undef EMBERFX_CHECK_AXIS_KINDS

template <class C>
struct IsComponentImpl : std::false_type {};
template <class K>
struct IsComponentImpl<LifetimeImpl<K>> : std::true_type {};
template <class X, class Y>
struct IsComponentImpl<PositionImpl<X, Y>> : std::true_type {};
template <class X, class Y>
struct IsComponentImpl<VelocityImpl<X, Y>> : std::true_type {};
template <class X, class Y>
struct IsComponentImpl<AccelerationImpl<X, Y>> : std::true_type {};
template <class X, class Y>
struct IsComponentImpl<DragImpl<X, Y>> : std::true_type {};

// is_component<C>: whether C is one of the five component templates.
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
