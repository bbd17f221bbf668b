#pragma once
// Emitter descriptors: the constant records an effect is defined with.
//
// EmitterDescrContinuous<T> emits particles of type T at a steady rate at the
// instance's spawn point. EmitterDescrOnDeath<T, P> emits a burst of `count`
// particles of type T wherever a particle of the emitter described by P dies;
// P is itself a descriptor, so chains of any depth are possible.

#include <particles/effect/particle_contract.h>

#include <cstdint>
#include <type_traits>

namespace particles::detail {

// Emits `rate` particles of `type` per second at the instance's spawn point.
template <class T>
struct EmitterDescrContinuous {
    // Instantiates the contract, whose staged checks report what T lacks.
    static_assert(sizeof(ParticleTypeContract<T>) > 0);  // NOLINT(bugprone-sizeof-expression)

    T type;
    float rate;
};

// Deduced from the values: EmitterDescrContinuous{type, rate}.
template <class T>
EmitterDescrContinuous(T, float) -> EmitterDescrContinuous<T>;

template <class D>
struct IsEmitterDescriptorImpl : std::false_type {};
template <class T>
struct IsEmitterDescriptorImpl<EmitterDescrContinuous<T>> : std::true_type {};

// Emits `count` particles of `type` where each particle of the emitter
// described by `parent` dies.
template <class T, class P>
struct EmitterDescrOnDeath {
    // Instantiates the contract, whose staged checks report what T lacks.
    static_assert(sizeof(ParticleTypeContract<T>) > 0);  // NOLINT(bugprone-sizeof-expression)
    static_assert(IsEmitterDescriptorImpl<P>::value,
                  "the parent of an EmitterDescrOnDeath must be an emitter descriptor");

    T type;
    std::int32_t count;
    P parent;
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
