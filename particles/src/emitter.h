#pragma once
// Emitters: the descriptors an effect is defined with, and the live emitters
// built from them that own the particle records.
//
// EmitterDescrContinuous<T> emits particles of type T at a steady rate at the
// instance's spawn point. EmitterDescrOnDeath<T, P> emits a burst of `count`
// particles of type T wherever a particle of the emitter described by P dies;
// P is itself a descriptor, so chains of any depth are possible.
//
// A particle type T used by an emitter must provide:
//   - T::Particle, a copyable record type;
//   - make_particle(engine, x, y), which places the record itself, or
//     make_particle(engine), whose record's PositionData is an offset that the
//     emitter moves by the spawn point;
//   - on the record: update(dt), a float member age (alive while age < 1) and
//     position() with float x and y.

#include "particle_data.h"
#include "type_list.h"
#include "vec2.h"

#include <framework/surface.h>

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace particles::detail {

// What one update passes down to the spawns: the engine and the spawn point.
struct SpawnContext {
    std::mt19937& engine;
    float x;
    float y;
};

// -- The particle-type contract --------------------------------------------

template <class T>
concept NamesParticle = requires { typename T::Particle; };

template <class T>
concept MakesParticleAtPoint = requires(const T& type, std::mt19937& engine, float x, float y) {
    { type.make_particle(engine, x, y) } -> std::same_as<typename T::Particle>;
};

template <class P>
concept HasPositionData = requires { typename P::Data; } && is_type_list<typename P::Data> &&
                          contains<typename P::Data, PositionData>;

template <class T>
concept MakesParticleAtOffset = requires(const T& type, std::mt19937& engine) {
    { type.make_particle(engine) } -> std::same_as<typename T::Particle>;
} && HasPositionData<typename T::Particle>;

template <class T>
concept MakesParticle = MakesParticleAtPoint<T> || MakesParticleAtOffset<T>;

template <class T>
concept HasMakeParticle = MakesParticleAtPoint<T> || requires(const T& type, std::mt19937& engine) {
    { type.make_particle(engine) } -> std::same_as<typename T::Particle>;
};

template <class T>
concept CopyableRecord =
    std::is_copy_constructible_v<typename T::Particle> && std::is_copy_assignable_v<typename T::Particle>;

template <class T>
concept UpdatableRecord = requires(typename T::Particle& record, float dt) { record.update(dt); };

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

// -- Descriptors ---------------------------------------------------------------

// Emits `rate` particles of `type` per second at the instance's spawn point.
template <class T>
struct EmitterDescrContinuous {
    static_assert(sizeof(ParticleTypeContract<T>) > 0);

    T type;
    float rate;
};

template <class D>
struct IsEmitterDescriptorImpl : std::false_type {};
template <class T>
struct IsEmitterDescriptorImpl<EmitterDescrContinuous<T>> : std::true_type {};

// Emits `count` particles of `type` where each particle of the emitter
// described by `parent` dies.
template <class T, class P>
struct EmitterDescrOnDeath {
    static_assert(sizeof(ParticleTypeContract<T>) > 0);
    static_assert(IsEmitterDescriptorImpl<P>::value,
                  "the parent of an EmitterDescrOnDeath must be an emitter descriptor");

    T type;
    std::int32_t count;
    P parent;
};

template <class T, class P>
struct IsEmitterDescriptorImpl<EmitterDescrOnDeath<T, P>> : std::true_type {};

// is_emitter_descriptor<D>: whether D is an EmitterDescrContinuous or an
// EmitterDescrOnDeath.
template <class D>
inline constexpr bool is_emitter_descriptor = IsEmitterDescriptorImpl<D>::value;

// -- Shared steps of every emitter ---------------------------------------------

// Makes one record of `type` at the context's point and appends it.
template <class T>
void spawn(const T& type, const SpawnContext& context, std::vector<typename T::Particle>& particles) {
    if constexpr (MakesParticleAtPoint<T>) {
        particles.push_back(type.make_particle(context.engine, context.x, context.y));
    } else {
        typename T::Particle record = type.make_particle(context.engine);
        PositionData& position = get<PositionData>(record);
        position.x = position.x + context.x;
        position.y = position.y + context.y;
        particles.push_back(record);
    }
}

// Advances every record once, from the last to the first. A record whose age
// is no longer below 1 is handed to on_death while still in place, then
// replaced by the last record, which has already been advanced.
template <class P, class F>
void particle_pass(std::vector<P>& particles, float dt, F& on_death) {
    for (std::size_t i = particles.size(); i-- > 0;) {
        P& record = particles[i];
        record.update(dt);
        if (record.age < 1.0f) {
            continue;
        }
        on_death(static_cast<const P&>(record));
        if (i + 1 != particles.size()) {
            record = particles.back();
        }
        particles.pop_back();
    }
}

// The whole part of elapsed * rate, the number of particles a continuous
// emitter should have emitted by now. A product that is not a number, or one
// at or beyond 2^31, counts as 0, so the emitter emits nothing while it lasts:
// clamping it to INT_MAX instead would make one update emit up to 2^31
// particles. (Steps of 1/60 s never get there: elapsed stops growing after
// about six days, far below 2^31 / rate.)
inline int emission_target(float elapsed, float rate) noexcept {
    const float product = elapsed * rate;
    if (std::isnan(product) || product >= 2147483648.0f) {
        return 0;
    }
    if (product < -2147483648.0f) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(product);
}

// Whether truncating v towards zero gives an int in [0, 2^31 - 1]. Tested on
// the float, so that no out-of-range value is ever converted.
constexpr bool truncates_to_non_negative_int(float v) noexcept {
    return v > -1.0f && v < 2147483648.0f;
}

// The smallest float that is not below n (n itself while n is below 2^24).
// For a float v > -1 and n >= 1, truncating v gives an int below n exactly
// when v < truncation_bound(n).
inline float truncation_bound(int n) noexcept {
    const float bound = static_cast<float>(n);
    return static_cast<double>(bound) < static_cast<double>(n)
               ? std::nextafter(bound, std::numeric_limits<float>::infinity())
               : bound;
}

// Paints each record's pixel white, first to last; records whose truncated
// position lies outside the surface are skipped.
template <class P>
void plot(const std::vector<P>& particles, fw::Surface& surface) {
    constexpr fw::Color white{0xFFFFFFFFu};
    if (surface.width() <= 0 || surface.height() <= 0) {
        return;
    }
    // The bounds test is made on the floats alone, against bounds worked out
    // once: the same pixels as truncating first and comparing the ints, but
    // the branch no longer waits for the conversions, which matters because
    // particles leave the surface at random. NaN fails every comparison.
    const float right = truncation_bound(surface.width());
    const float top = truncation_bound(surface.height());
    // The pixel array and the row length are held in locals: written through
    // surface[x][y], each pixel store (an unsigned int) could alias the
    // surface's int width, which the compiler then reloads every time.
    fw::Color* const pixels = surface.data();
    const std::ptrdiff_t row = surface.width();
    for (const P& record : particles) {
        const auto position = record.position();
        const float x = position.x;
        const float y = position.y;
        if (x > -1.0f && x < right && y > -1.0f && y < top) {
            pixels[static_cast<int>(y) * row + static_cast<int>(x)] = white;
        }
    }
}

// -- Live emitters -------------------------------------------------------------

// An error on this line means Emitter was given something other than an
// emitter descriptor.
template <class D>
class Emitter {
    static_assert(is_emitter_descriptor<D>, "Emitter: the argument must be an EmitterDescrContinuous or EmitterDescrOnDeath");
};

template <class T>
class Emitter<EmitterDescrContinuous<T>> {
public:
    using Descriptor = EmitterDescrContinuous<T>;
    using Particle = typename T::Particle;

    explicit Emitter(const Descriptor& descriptor) : type(descriptor.type), rate(descriptor.rate) {}

    // One frame: the particle pass, then emission until `emitted` reaches the
    // whole part of elapsed * rate. New records are not advanced this frame.
    template <class F>
    void step(float elapsed, float dt, const SpawnContext& context, F&& on_death) {
        particle_pass(particles, dt, on_death);
        const int target = emission_target(elapsed, rate);
        while (emitted < target) {
            ++emitted;
            spawn(type, context, particles);
        }
    }

    void draw(fw::Surface& surface) const { plot(particles, surface); }

    std::vector<Particle> particles;
    T type;
    float rate;
    std::int32_t emitted = 0;
};

template <class T, class P>
class Emitter<EmitterDescrOnDeath<T, P>> {
public:
    using Descriptor = EmitterDescrOnDeath<T, P>;
    using Particle = typename T::Particle;

    explicit Emitter(const Descriptor& descriptor)
        : type(descriptor.type), count(descriptor.count), parent(descriptor.parent) {}

    // One frame: this emitter's particle pass, then the parent's step, whose
    // dying records each burst into this emitter's (already walked) records.
    template <class F>
    void step(float elapsed, float dt, const SpawnContext& context, F&& on_death) {
        particle_pass(particles, dt, on_death);
        std::mt19937& engine = context.engine;
        parent.step(elapsed, dt, context,
                    [this, &engine](const typename Emitter<P>::Particle& dying) { burst(dying, engine); });
    }

    // `count` records of `type` at the dying record's position.
    template <class R>
    void burst(const R& dying, std::mt19937& engine) {
        for (std::int32_t i = 0; i < count; ++i) {
            const auto position = dying.position();
            spawn(type, SpawnContext{engine, position.x, position.y}, particles);
        }
    }

    // The parent chain first, then this emitter's records.
    void draw(fw::Surface& surface) const {
        parent.draw(surface);
        plot(particles, surface);
    }

    std::vector<Particle> particles;
    T type;
    std::int32_t count;
    Emitter<P> parent;
};

}  // namespace particles::detail
