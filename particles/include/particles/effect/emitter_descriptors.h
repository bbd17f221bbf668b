#pragma once
// Emitter descriptors: the constant records an effect is defined with.
//
// EmitterDescrContinuous<T> emits particles of type T at a steady rate at the
// instance's spawn point. EmitterDescrOnDeath<T, P> emits a burst of `count`
// particles of type T wherever a particle of the emitter described by P dies;
// P is itself a descriptor, so chains of any depth are possible.

#include <particles/effect/parameters.h>
#include <particles/effect/particle_contract.h>
#include <particles/effect/refusals.h>

#include <cstdint>
#include <type_traits>

namespace particles::detail {

// Refuses the mistakes of the components of a descriptor's particle type, if
// it is a ParticleType (a hand-written type checks its own).
template <class T>
consteval void refuse_type_mistakes(const T& type) {
    if constexpr (requires { type.refuse_mistakes(); }) {
        type.refuse_mistakes();
    }
}

// Emits `rate` particles of `type` per second at the instance's spawn point.
// A definition refuses a rate that is negative, NaN or infinite
// ("EmitterDescrContinuous_rate_must_be_finite_and_not_negative"); 0 emits
// nothing.
template <class T>
struct EmitterDescrContinuous {
    // Instantiates the contract, whose staged checks report what T lacks.
    static_assert(sizeof(ParticleTypeContract<T>) > 0);  // NOLINT(bugprone-sizeof-expression)

    T type;
    float rate;

    // Refuses the mistakes of a definition's descriptor: its type's, then its rate.
    consteval void refuse_mistakes() const {
        refuse_type_mistakes(type);
        if (!is_finite(rate) || rate < 0.0f) {
            refused::EmitterDescrContinuous_rate_must_be_finite_and_not_negative();
        }
    }
};

// Deduced from the values: EmitterDescrContinuous{type, rate}.
template <class T>
EmitterDescrContinuous(T, float) -> EmitterDescrContinuous<T>;

template <class D>
struct IsEmitterDescriptorImpl : std::false_type {};
template <class T>
struct IsEmitterDescriptorImpl<EmitterDescrContinuous<T>> : std::true_type {};

// Emits `count` particles of `type` where each particle of the emitter
// described by `parent` dies. A definition refuses a negative count
// ("EmitterDescrOnDeath_count_must_not_be_negative"); 0 emits nothing.
template <class T, class P>
struct EmitterDescrOnDeath {
    // Instantiates the contract, whose staged checks report what T lacks.
    static_assert(sizeof(ParticleTypeContract<T>) > 0);  // NOLINT(bugprone-sizeof-expression)
    static_assert(IsEmitterDescriptorImpl<P>::value,
                  "the parent of an EmitterDescrOnDeath must be an emitter descriptor");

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

// is_emitter_descriptor<D>: whether D is an EmitterDescrContinuous or an
// EmitterDescrOnDeath.
template <class D>
inline constexpr bool is_emitter_descriptor = IsEmitterDescriptorImpl<D>::value;

}  // namespace particles::detail
