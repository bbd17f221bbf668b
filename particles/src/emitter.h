#pragma once
// Live emitters: the emission rules shared by every emitter, and the state
// each instance keeps for the emitters whose records it holds itself.
//
// An instance's top-level emitters (the descriptors of its definition) put
// their records into the effect's stores, shared by all its instances (see
// effect_pool.h), since nothing listens to their deaths. The emitters of an
// on-death chain below them are the parents whose deaths burst: their records
// stay in the instance, in a vector each, in the order of the particle pass.
//
// EmitterState<D> holds one instance's state of the emitter described by D
// apart from its own records when D is top-level (`emitted` of a continuous
// emitter; the parent chain of an on-death emitter), and SourceState<D> the
// state of a parent, its records included.

#include "emitter_descriptors.h"
#include "engine.h"
#include "particle_data.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace particles::detail {

// What one update passes down to the spawns: the engine and the spawn point.
struct SpawnContext {
    Engine& engine;
    float x;
    float y;
};

// Makes one record of `type` at the context's point and appends it to
// `records` (a vector or a store).
template <class T, class Records>
void spawn(const T& type, const SpawnContext& context, Records& records) {
    if constexpr (MakesParticleAtPoint<T>) {
        records.push_back(type.make_particle(context.engine, context.x, context.y));
    } else {
        typename T::Particle record = type.make_particle(context.engine);
        PositionData& position = get<PositionData>(record);
        position.x = position.x + context.x;
        position.y = position.y + context.y;
        records.push_back(record);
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

// Emits into `records` until `emitted` reaches the whole part of elapsed * rate.
template <class T, class Records>
void emit(const EmitterDescrContinuous<T>& descriptor, std::int32_t& emitted, float elapsed,
          const SpawnContext& context, Records& records) {
    const int target = emission_target(elapsed, descriptor.rate);
    while (emitted < target) {
        ++emitted;
        spawn(descriptor.type, context, records);
    }
}

// Hands every dead record of an already advanced vector to on_death, from the
// last to the first, while it is still in place; then the last record takes
// its slot.
template <class P, class F>
void remove_dead(std::vector<P>& particles, F&& on_death) {
    for (std::size_t i = particles.size(); i-- > 0;) {
        P& record = particles[i];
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

// The particle pass of one vector: every record advanced once, from the last
// to the first, and the dead handed to on_death and replaced by the last
// record, which has already been advanced.
template <class P, class F>
void particle_pass(std::vector<P>& particles, float dt, F&& on_death) {
    for (P& record : particles) {
        record.update(dt);
    }
    remove_dead(particles, on_death);
}

// `count` records of `type` at the dying record's position.
template <class T, class R, class Records>
void burst(const T& type, std::int32_t count, const R& dying, Engine& engine, Records& records) {
    for (std::int32_t i = 0; i < count; ++i) {
        const auto position = dying.position();
        spawn(type, SpawnContext{engine, position.x, position.y}, records);
    }
}

// -- The state of a parent emitter: records in pass order -------------------

template <class D>
struct SourceState;

template <class T>
struct SourceState<EmitterDescrContinuous<T>> {
    std::vector<typename T::Particle> particles;
    std::int32_t emitted = 0;

    void advance(float dt) noexcept {
        for (auto& record : particles) {
            record.update(dt);
        }
    }

    // The deaths of this frame (the records already advanced), each handed
    // to on_death, then this frame's emission.
    template <class F>
    void settle(const EmitterDescrContinuous<T>& descriptor, float elapsed, const SpawnContext& context,
                F&& on_death) {
        remove_dead(particles, on_death);
        emit(descriptor, emitted, elapsed, context, particles);
    }

    template <class Fn>
    void each_vector(Fn&& fn) const {
        fn(particles);
    }
};

template <class T, class P>
struct SourceState<EmitterDescrOnDeath<T, P>> {
    std::vector<typename T::Particle> particles;
    SourceState<P> parent;

    void advance(float dt) noexcept {
        for (auto& record : particles) {
            record.update(dt);
        }
        parent.advance(dt);
    }

    // This emitter's deaths, then its parent's, which burst into this
    // emitter's records.
    template <class F>
    void settle(const EmitterDescrOnDeath<T, P>& descriptor, float elapsed, const SpawnContext& context,
                F&& on_death) {
        remove_dead(particles, on_death);
        parent.settle(descriptor.parent, elapsed, context, [&](const auto& dying) {
            burst(descriptor.type, descriptor.count, dying, context.engine, particles);
        });
    }

    // The parent chain first, then this emitter's records.
    template <class Fn>
    void each_vector(Fn&& fn) const {
        parent.each_vector(fn);
        fn(particles);
    }
};

// -- The state of a top-level emitter, without its own records --------------

template <class D>
struct EmitterState;

template <class T>
struct EmitterState<EmitterDescrContinuous<T>> {
    std::int32_t emitted = 0;

    void advance(float) noexcept {}

    // This frame's emission into the emitter's store.
    template <class Records>
    void settle(const EmitterDescrContinuous<T>& descriptor, float elapsed, const SpawnContext& context,
                Records& records) {
        emit(descriptor, emitted, elapsed, context, records);
    }

    template <class Fn>
    void each_vector(Fn&&) const {}
};

template <class T, class P>
struct EmitterState<EmitterDescrOnDeath<T, P>> {
    SourceState<P> parent;

    void advance(float dt) noexcept { parent.advance(dt); }

    // The parent chain's deaths burst into the emitter's store.
    template <class Records>
    void settle(const EmitterDescrOnDeath<T, P>& descriptor, float elapsed, const SpawnContext& context,
                Records& records) {
        parent.settle(descriptor.parent, elapsed, context, [&](const auto& dying) {
            burst(descriptor.type, descriptor.count, dying, context.engine, records);
        });
    }

    template <class Fn>
    void each_vector(Fn&& fn) const {
        parent.each_vector(fn);
    }
};

}  // namespace particles::detail
