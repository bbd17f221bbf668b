#pragma once
// The contract an emitter places on a particle type T:
//   - T::Particle, a copyable record type;
//   - make_particle(engine, x, y), which places the record itself, or
//     make_particle(engine), whose record's PositionData is an offset that the
//     emitter moves by the spawn point, or make_particle(engine, index), the
//     same with the particle's index in what its emitter makes (a
//     std::uint64_t: the particles a continuous emitter of the instance made
//     before it, its place in a burst, or the particles its parent record made
//     for a Trail before it), which a ParticleType with a Ring
//     offers instead;
//   - on the record: update(dt), a float member age (alive while age < 1) and
//     position() with float x and y;
//   - optionally, `static constexpr std::size_t engine_outputs`: a type that
//     declares it promises that every make_particle draws exactly that many
//     engine outputs, whatever its arguments, and that make_particle may be
//     called from several threads at once (for different instances: it
//     changes nothing but the engine it is given). The emitters of an effect
//     all of whose types declare it may settle their instances on several
//     threads, each from its place in the engine's sequence; an effect with
//     a type that does not settles on the caller's thread. ParticleType and
//     ExampleParticleType declare it.
// Each requirement is checked in turn, so that for a type that breaks several
// only the first is reported.

#include <particles/effect/particle_data.h>
#include <particles/effect/random_engine.h>
#include <particles/effect/type_list.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace particles::detail {

template <class T>
concept NamesParticle = requires {
    typename T::Particle;
};

template <class T>
concept MakesParticleAtPoint = requires(const T& type, Engine& engine, float x, float y) {
    { type.make_particle(engine, x, y) } -> std::same_as<typename T::Particle>;
};

template <class P>
concept HasPositionData = requires {
    typename P::Data;
}
&&is_type_list<typename P::Data>&& contains<typename P::Data, PositionData>;

template <class T>
concept MakesParticleAtIndex = requires(const T& type, Engine& engine, std::uint64_t index) {
    { type.make_particle(engine, index) } -> std::same_as<typename T::Particle>;
};

template <class T>
concept MakesParticleAtOffset = (MakesParticleAtIndex<T> ||
                                 requires(const T& type, Engine& engine) {
                                     { type.make_particle(engine) } -> std::same_as<typename T::Particle>;
                                 }) &&
                                HasPositionData<typename T::Particle>;

template <class T>
concept MakesParticle = MakesParticleAtPoint<T> || MakesParticleAtOffset<T>;

template <class T>
concept HasMakeParticle = MakesParticleAtPoint<T> || MakesParticleAtIndex<T> ||
    requires(const T& type, Engine& engine) {
    { type.make_particle(engine) } -> std::same_as<typename T::Particle>;
};

template <class T>
concept CopyableRecord = std::is_copy_constructible_v<typename T::Particle> &&
    std::is_copy_assignable_v<typename T::Particle>;

template <class T>
concept UpdatableRecord = requires(typename T::Particle& record, float dt) {
    record.update(dt);
};

template <class T>
concept AgedRecord = requires(typename T::Particle& record) {
    { record.age } -> std::same_as<float&>;
};

template <class T>
concept PositionedRecord = requires(const typename T::Particle& record) {
    { record.position().x } -> std::convertible_to<float>;
    { record.position().y } -> std::convertible_to<float>;
};

// Each requirement is checked only once the ones before it hold, so that the
// first unmet one is the only error reported.
template <class T>
struct ParticleTypeContract {
    static constexpr bool named = NamesParticle<T>;
    static_assert(named, "the particle type of an emitter descriptor must name its record type as Particle");

    static constexpr bool makes = named && HasMakeParticle<T>;
    static_assert(!named || makes,
                  "the particle type of an emitter descriptor must offer make_particle(engine) or "
                  "make_particle(engine, x, y) returning its Particle");

    static constexpr bool copyable = makes && CopyableRecord<T>;
    static_assert(!makes || copyable, "the Particle record of an emitter's particle type must be copyable");

    static constexpr bool updatable = copyable && UpdatableRecord<T>;
    static_assert(!copyable || updatable, "the Particle record of an emitter's particle type must offer update(dt)");

    static constexpr bool aged = updatable && AgedRecord<T>;
    static_assert(!updatable || aged, "the Particle record of an emitter's particle type must have a float member age");

    static constexpr bool positioned = aged && PositionedRecord<T>;
    static_assert(!aged || positioned,
                  "the Particle record of an emitter's particle type must offer position() with x and y");

    static constexpr bool placeable = positioned && MakesParticle<T>;
    static_assert(!positioned || placeable,
                  "a particle type made with make_particle(engine) needs a PositionData in its record to be "
                  "moved to the spawn point");

    static constexpr bool value = placeable;
};

template <class T>
concept EmitterParticleType = ParticleTypeContract<T>::value;

// Whether T declares the engine outputs of its make_particle (see above).
template <class T>
concept CountedType = requires {
    { T::engine_outputs } -> std::convertible_to<std::size_t>;
};

// The engine outputs every make_particle of T draws; 0 for a type that does
// not say (which is never asked).
template <class T>
inline constexpr std::size_t engine_outputs_of = [] {
    if constexpr (CountedType<T>) {
        return static_cast<std::size_t>(T::engine_outputs);
    } else {
        return std::size_t{0};
    }
}();

// A record of a type made at an offset, with the particle's index where the
// type takes it; the index costs nothing to the others.
template <class T, class E>
typename T::Particle make_offset_record(const T& type, E& engine, std::uint64_t index) {
    if constexpr (MakesParticleAtIndex<T>) {
        return type.make_particle(engine, index);
    } else {
        return type.make_particle(engine);
    }
}

}  // namespace particles::detail
