#pragma once
// Emitter descriptors: the constant records an effect is defined with.
//
// At the instance's point (top-level descriptors, listed in the Effect):
//   EmitterDescrContinuous{type, rate}          `rate` particles a second, for
//                                               ever: the first after 1 / rate s
//   EmitterDescrContinuous{type, rate, Timing{.delay = 0.5f, .duration = 2.0f,
//                          .first_at_once = true}}
//                                               the same, from `delay` seconds
//                                               after the spawn, for `duration`
//                                               seconds, the first particle at
//                                               once where asked
//   EmitterDescrContinuous{type, Random{10.0f, 30.0f}}
//                                               a rate drawn once per instance
//   Burst{type, 40}, Burst{type, RandomCount{20, 60}}
//                                               that many particles at once, in
//                                               the instance's first update
// On the particles of another emitter (children, listed under a Parent):
//   OnDeath{type, count}                        `count` particles where each
//                                               particle of the parent dies
//   Trail{type, rate}                           `rate` particles a second from
//                                               each living particle of the
//                                               parent, where it is
//   ..., Inherit{.velocity = 0.5f}              (a trailing field of either)
//                                               the child's drawn velocity plus
//                                               that fraction of its parent's
// A parent and its children:
//   Parent{emitter, child, child, ...}          `emitter` is a top-level
//                                               emitter or a child; a child may
//                                               itself be a Parent: any depth
// The older spelling of a chain, one child per parent, bottom-up:
//   EmitterDescrOnDeath{type, count, parent}    `count` particles of `type`
//                                               where each particle of the
//                                               emitter `parent` dies
//
// What is drawn per instance (a Random rate, a RandomCount) is drawn from the
// simulation's engine when the instance is first updated, before anything
// else of that instance in that update: descriptor by descriptor in the order
// of the Effect, each Parent's emitter before its children, the children in
// the order listed (a Parent's subtree whole before the next sibling). A
// Random rate takes one engine output (as a Random parameter does), a
// RandomCount one (see RandomCount).
//
// A definition refuses the mistakes of these values when it is compiled
// (effect/refusals.h), each named after what the definition writes: a rate
// that is negative, NaN or infinite, a count below 0, a Random or RandomCount
// with one value or min above max, a Timing's delay or duration that is
// negative, NaN or infinite, an Inherit that is not finite.

#include <particles/effect/parameters.h>
#include <particles/effect/particle_contract.h>
#include <particles/effect/refusals.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

namespace particles {

// A count drawn once per instance, uniformly among the whole numbers from min
// to max, both included: min + the high 32 bits of (engine output x
// (max - min + 1)), in 64-bit unsigned arithmetic, one engine output. Both
// are given, min first: a definition refuses a RandomCount written with one
// value or none, one whose min is above its max, and a min below 0.
struct RandomCount {
    std::int32_t min = 0;
    std::int32_t max = std::numeric_limits<std::int32_t>::min();  // not given

    template <class E>
    std::int32_t draw(E& engine) const {
        const std::uint64_t n = static_cast<std::uint32_t>(engine());
        const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(max) - min + 1);
        return min + static_cast<std::int32_t>((n * span) >> 32);
    }
};

// When a continuous emitter emits, counted from its instance's spawn: t is
// the instance's time (the float sum of the steps, see runtime/emitter.h).
// Nothing before t reaches `delay`; from then the count owed is the whole
// part of the float product (t - delay) x rate, plus 1 with first_at_once
// (that one in the first update at which t >= delay); with a duration, t -
// delay stops at `duration` (compared and taken in float), and the emitter
// is finished once an update has reached it. Without a duration it emits for
// as long as its instance lives.
struct Timing {
    float delay = 0.0f;
    float duration = std::bit_cast<float>(0x7fc0'd0e5u);  // not given: for ever
    bool first_at_once = false;

    constexpr bool has_duration() const noexcept { return std::bit_cast<std::uint32_t>(duration) != 0x7fc0'd0e5u; }
};

// A child that adds `velocity` times its parent's velocity to its own drawn
// velocity, in float, x then y: child.x + velocity * parent.x. The parent's
// velocity is the one of its record when the child is made (after the
// frame's step); a parent whose record has no velocity adds nothing. The
// child's particle type must have a velocity (a Velocity or an
// Acceleration component, or a VelocityData in a hand-written record).
struct Inherit {
    float velocity;
};

}  // namespace particles

namespace particles::detail {

// Refuses the mistakes of the components of a descriptor's particle type, if
// it is a ParticleType (a hand-written type checks its own).
template <class T>
consteval void refuse_type_mistakes(const T& type) {
    if constexpr (requires { type.refuse_mistakes(); }) {
        type.refuse_mistakes();
    }
}

// The emitter's timing when it has none: for ever, from the spawn on. Holds
// nothing.
struct Forever {};

// The inheritance of a child that inherits nothing. Holds nothing.
struct NoInherit {};

// The refusals of a rate's or a count's mistakes, by descriptor.
struct ValueRefusals {
    void (*bad)();
    void (*one_value)();
    void (*min_above_max)();
};

// Refuses a rate (a float or a Random) that is negative, NaN or infinite.
template <class R>
consteval void refuse_rate(const R& rate, const ValueRefusals& refusals) {
    if constexpr (std::is_same_v<R, Random>) {
        switch (mistake_in(rate)) {
        case ParameterMistake::none:
            if (rate.min < 0.0f) {
                refusals.bad();
            }
            break;
        case ParameterMistake::one_value:
            refusals.one_value();
            break;
        case ParameterMistake::not_finite:
            refusals.bad();
            break;
        case ParameterMistake::min_above_max:
            refusals.min_above_max();
            break;
        case ParameterMistake::ring_count_out_of_range:  // a Ring's or a Disc's, never a Random's
        case ParameterMistake::disc_radius_negative:
        case ParameterMistake::disc_radius_min_above_max:
            break;
        }
    } else {
        if (!is_finite(rate) || rate < 0.0f) {
            refusals.bad();
        }
    }
}

// Refuses a count (a whole number or a RandomCount) below 0.
template <class C>
consteval void refuse_count(const C& count, const ValueRefusals& refusals) {
    if constexpr (std::is_same_v<C, RandomCount>) {
        if (count.max == std::numeric_limits<std::int32_t>::min()) {
            refusals.one_value();
        } else if (count.min > count.max) {
            refusals.min_above_max();
        } else if (count.min < 0) {
            refusals.bad();
        }
    } else {
        if (count < 0) {
            refusals.bad();
        }
    }
}

consteval void refuse_timing(const Forever&) {}
consteval void refuse_timing(const Timing& timing) {
    if (!is_finite(timing.delay) || timing.delay < 0.0f) {
        refused::Timing_delay_must_be_finite_and_not_negative();
    }
    if (timing.has_duration() && (!is_finite(timing.duration) || timing.duration < 0.0f)) {
        refused::Timing_duration_must_be_finite_and_not_negative();
    }
}

consteval void refuse_inherit(const NoInherit&) {}
consteval void refuse_inherit(const Inherit& inherit) {
    if (!is_finite(inherit.velocity)) {
        refused::Inherit_velocity_must_be_finite();
    }
}

template <class R>
inline constexpr bool is_rate_kind = std::is_same_v<R, float> || std::is_same_v<R, Random>;
template <class C>
inline constexpr bool is_count_kind = std::is_same_v<C, std::int32_t> || std::is_same_v<C, RandomCount>;

// Whether a record type P holds a VelocityData.
template <class P>
concept HasVelocityData = requires {
    typename P::Data;
}
&&is_type_list<typename P::Data>&& contains<typename P::Data, VelocityData>;

// Whether a child of particle type T may inherit with I: when I is Inherit,
// T's record needs a velocity. Not asked while T breaks its contract, whose
// own error comes first.
template <class T, class I>
inline constexpr bool can_inherit = std::is_same_v<I, NoInherit> || !ParticleTypeContract<T>::value ||
                                    HasVelocityData<typename T::Particle>;

// Emits `rate` particles of `type` per second at the instance's spawn point,
// for ever from the spawn on, or as `timing` says. A definition refuses a
// rate that is negative, NaN or infinite
// ("EmitterDescrContinuous_rate_must_be_finite_and_not_negative"); 0 emits
// nothing. A Random rate is drawn once per instance (see above).
template <class T, class R = float, class W = Forever>
struct EmitterDescrContinuous {
    // Instantiates the contract, whose staged checks report what T lacks.
    static_assert(sizeof(ParticleTypeContract<T>) > 0);  // NOLINT(bugprone-sizeof-expression)
    static_assert(is_rate_kind<R>, "the rate of an EmitterDescrContinuous must be a float or a particles::Random");

    T type;
    R rate;
    [[no_unique_address]] W timing{};

    // Refuses the mistakes of a definition's descriptor: its type's, its
    // rate, then its timing.
    consteval void refuse_mistakes() const {
        refuse_type_mistakes(type);
        refuse_rate(rate, {refused::EmitterDescrContinuous_rate_must_be_finite_and_not_negative,
                           refused::EmitterDescrContinuous_a_Random_rate_needs_both_min_and_max,
                           refused::EmitterDescrContinuous_a_Random_rate_has_min_above_max});
        refuse_timing(timing);
    }
};

// Deduced from the values: EmitterDescrContinuous{type, rate} and
// EmitterDescrContinuous{type, rate, Timing{...}}, the rate a float or a
// Random.
template <class T>
EmitterDescrContinuous(T, float) -> EmitterDescrContinuous<T>;
template <class T>
EmitterDescrContinuous(T, Random) -> EmitterDescrContinuous<T, Random>;
template <class T>
EmitterDescrContinuous(T, float, Timing) -> EmitterDescrContinuous<T, float, Timing>;
template <class T>
EmitterDescrContinuous(T, Random, Timing) -> EmitterDescrContinuous<T, Random, Timing>;

// Emits `count` particles of `type` at the instance's spawn point, once, in
// the instance's first update (after its first step: they are first advanced
// in the next update). A definition refuses a count below 0
// ("Burst_count_must_not_be_negative"); 0 emits nothing. A RandomCount is
// drawn once per instance.
template <class T, class C = std::int32_t>
struct Burst {
    // Instantiates the contract, whose staged checks report what T lacks.
    static_assert(sizeof(ParticleTypeContract<T>) > 0);  // NOLINT(bugprone-sizeof-expression)
    static_assert(is_count_kind<C>, "the count of a Burst must be a whole number or a particles::RandomCount");

    T type;
    C count;

    consteval void refuse_mistakes() const {
        refuse_type_mistakes(type);
        refuse_count(count,
                     {refused::Burst_count_must_not_be_negative, refused::Burst_a_RandomCount_needs_both_min_and_max,
                      refused::Burst_a_RandomCount_has_min_above_max});
    }
};

template <class T>
Burst(T, std::int32_t) -> Burst<T>;
template <class T>
Burst(T, RandomCount) -> Burst<T, RandomCount>;

// A child: `count` particles of `type` where each particle of its parent dies
// (at the dying record's position, plus the type's offset), inheriting as
// `inherit` says. A definition refuses a count below 0
// ("OnDeath_count_must_not_be_negative"). A RandomCount is drawn once per
// instance, not per death.
template <class T, class C = std::int32_t, class I = NoInherit>
struct OnDeath {
    // Instantiates the contract, whose staged checks report what T lacks.
    static_assert(sizeof(ParticleTypeContract<T>) > 0);  // NOLINT(bugprone-sizeof-expression)
    static_assert(is_count_kind<C>, "the count of an OnDeath must be a whole number or a particles::RandomCount");
    static_assert(can_inherit<T, I>,
                  "a child that inherits its parent's velocity needs a velocity in its particle type");

    T type;
    C count;
    [[no_unique_address]] I inherit{};

    consteval void refuse_mistakes() const {
        refuse_type_mistakes(type);
        refuse_count(
            count, {refused::OnDeath_count_must_not_be_negative, refused::OnDeath_a_RandomCount_needs_both_min_and_max,
                    refused::OnDeath_a_RandomCount_has_min_above_max});
        refuse_inherit(inherit);
    }
};

template <class T>
OnDeath(T, std::int32_t) -> OnDeath<T>;
template <class T>
OnDeath(T, RandomCount) -> OnDeath<T, RandomCount>;
template <class T>
OnDeath(T, std::int32_t, Inherit) -> OnDeath<T, std::int32_t, Inherit>;
template <class T>
OnDeath(T, RandomCount, Inherit) -> OnDeath<T, RandomCount, Inherit>;

// A child: `rate` particles of `type` a second from each living particle of
// its parent, at that particle's position (plus the type's offset),
// inheriting as `inherit` says. Each parent record owes the whole part of
// the float product (its time alive) x rate, its time alive being the float
// sum of the steps since it was made; a record emits nothing in the update
// it dies in. A definition refuses a rate that is negative, NaN or infinite
// ("Trail_rate_must_be_finite_and_not_negative"). A Random rate is drawn once
// per instance.
template <class T, class R = float, class I = NoInherit>
struct Trail {
    // Instantiates the contract, whose staged checks report what T lacks.
    static_assert(sizeof(ParticleTypeContract<T>) > 0);  // NOLINT(bugprone-sizeof-expression)
    static_assert(is_rate_kind<R>, "the rate of a Trail must be a float or a particles::Random");
    static_assert(can_inherit<T, I>,
                  "a child that inherits its parent's velocity needs a velocity in its particle type");

    T type;
    R rate;
    [[no_unique_address]] I inherit{};

    consteval void refuse_mistakes() const {
        refuse_type_mistakes(type);
        refuse_rate(rate, {refused::Trail_rate_must_be_finite_and_not_negative,
                           refused::Trail_a_Random_rate_needs_both_min_and_max,
                           refused::Trail_a_Random_rate_has_min_above_max});
        refuse_inherit(inherit);
    }
};

template <class T>
Trail(T, float) -> Trail<T>;
template <class T>
Trail(T, Random) -> Trail<T, Random>;
template <class T>
Trail(T, float, Inherit) -> Trail<T, float, Inherit>;
template <class T>
Trail(T, Random, Inherit) -> Trail<T, Random, Inherit>;

template <class D>
struct IsTopEmitterImpl : std::false_type {};
template <class T, class R, class W>
struct IsTopEmitterImpl<EmitterDescrContinuous<T, R, W>> : std::true_type {};
template <class T, class C>
struct IsTopEmitterImpl<Burst<T, C>> : std::true_type {};

template <class D>
struct IsChildEmitterImpl : std::false_type {};
template <class T, class C, class I>
struct IsChildEmitterImpl<OnDeath<T, C, I>> : std::true_type {};
template <class T, class R, class I>
struct IsChildEmitterImpl<Trail<T, R, I>> : std::true_type {};

// is_top_emitter<D>: an emitter at the instance's point that a Parent may
// hold; is_child_emitter<D>: one on the particles of a parent.
template <class D>
inline constexpr bool is_top_emitter = IsTopEmitterImpl<D>::value;
template <class D>
inline constexpr bool is_child_emitter = IsChildEmitterImpl<D>::value;

template <class E, class... Cs>
struct Parent;

template <class D>
struct IsParentImpl : std::false_type {};
template <class E, class... Cs>
struct IsParentImpl<Parent<E, Cs...>> : std::true_type {};

template <class D>
inline constexpr bool is_parent = IsParentImpl<D>::value;

template <class D>
struct EmitterOfImpl {
    using type = D;
};
template <class E, class... Cs>
struct EmitterOfImpl<Parent<E, Cs...>> {
    using type = E;
};

// EmitterOf<D>: a Parent's emitter, or D itself.
template <class D>
using EmitterOf = typename EmitterOfImpl<D>::type;

// What may be listed as a child: an OnDeath, a Trail, or a Parent of one.
template <class D>
inline constexpr bool is_child_descriptor = is_child_emitter<EmitterOf<D>>;

// An emitter and its children, emitters on the particles it makes. The
// emitter's records are kept in the order of their instance's passes, since
// their deaths and lives emit (runtime/emitter.h); a child without children
// of its own keeps its records with the effect's others.
//   Parent{EmitterDescrContinuous{rocket, 2.0f}, Trail{smoke, 30.0f}, OnDeath{star, 50}}
template <class E, class... Cs>
struct Parent {
    static_assert(is_top_emitter<E> || is_child_emitter<E>,
                  "the emitter of a Parent must be an EmitterDescrContinuous, a Burst, an OnDeath or a Trail");
    static_assert(sizeof...(Cs) > 0, "a Parent must list at least one child");
    static_assert((is_child_descriptor<Cs> && ...),
                  "the children of a Parent must be OnDeath, Trail or a Parent of one of them");

    using Emitter = E;

    E emitter;
    std::tuple<Cs...> children;

    constexpr Parent(const E& emitter, const Cs&... children) : emitter(emitter), children(children...) {}

    // Refuses the mistakes of the emitter, then of each child in order.
    consteval void refuse_mistakes() const {
        emitter.refuse_mistakes();
        refuse_children(std::index_sequence_for<Cs...>{});
    }

private:
    template <std::size_t... Is>
    consteval void refuse_children(std::index_sequence<Is...>) const {
        (std::get<Is>(children).refuse_mistakes(), ...);
    }
};

template <class D>
struct IsEmitterDescriptorImpl : std::false_type {};
template <class T, class R, class W>
struct IsEmitterDescriptorImpl<EmitterDescrContinuous<T, R, W>> : std::true_type {};

// Whether D may be the parent of an EmitterDescrOnDeath: an
// EmitterDescrContinuous or another EmitterDescrOnDeath.
template <class D>
inline constexpr bool is_chain_descriptor = IsEmitterDescriptorImpl<D>::value;

// Emits `count` particles of `type` where each particle of the emitter
// described by `parent` dies. A definition refuses a negative count
// ("EmitterDescrOnDeath_count_must_not_be_negative"); 0 emits nothing.
template <class T, class P>
struct EmitterDescrOnDeath {
    // Instantiates the contract, whose staged checks report what T lacks.
    static_assert(sizeof(ParticleTypeContract<T>) > 0);  // NOLINT(bugprone-sizeof-expression)
    static_assert(IsEmitterDescriptorImpl<P>::value || is_top_emitter<P> || is_parent<P>,
                  "the parent of an EmitterDescrOnDeath must be an emitter descriptor");
    static_assert(!(is_top_emitter<P> || is_parent<P>) || is_chain_descriptor<P>,
                  "the parent of an EmitterDescrOnDeath must be an EmitterDescrContinuous or an EmitterDescrOnDeath; "
                  "list the children of the others under a Parent");

    T type;
    std::int32_t count;
    P parent;

    // Refuses the mistakes of a definition's descriptor: its type's, its
    // count, then its parent's.
    consteval void refuse_mistakes() const {
        refuse_type_mistakes(type);
        if (count < 0) {
            refused::EmitterDescrOnDeath_count_must_not_be_negative();
        }
        parent.refuse_mistakes();
    }
};

// Deduced from the values: EmitterDescrOnDeath{type, count, parent}.
template <class T, class P>
EmitterDescrOnDeath(T, std::int32_t, P) -> EmitterDescrOnDeath<T, P>;

template <class T, class P>
struct IsEmitterDescriptorImpl<EmitterDescrOnDeath<T, P>> : std::true_type {};

// is_emitter_descriptor<D>: whether D may be listed in an Effect: an
// EmitterDescrContinuous, an EmitterDescrOnDeath, a Burst, or a Parent of an
// EmitterDescrContinuous or a Burst.
template <class D>
inline constexpr bool is_emitter_descriptor = IsEmitterDescriptorImpl<D>::value || is_top_emitter<EmitterOf<D>>;

}  // namespace particles::detail
