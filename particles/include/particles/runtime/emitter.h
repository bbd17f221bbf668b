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
//
// Every state offers `bool finished(const D& descriptor, const Elapsed&
// elapsed) const noexcept`: true when it can never emit again and holds no
// records of its own; and `static constexpr bool may_finish`, false when
// finished() is false for good whatever happens (then an instance of the
// effect ends only when it is stopped, and the pool checks nothing while
// none of its instances is). A stopped instance (SpawnContext::stopped)
// emits nothing more at its own point; what emits at a particle's point
// (bursts on a death) goes on acting, so that its particles live out.

#include <particles/effect/emitter_descriptors.h>
#include <particles/effect/particle_data.h>
#include <particles/effect/random_engine.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace particles::detail {

// What one update passes down to the spawns: the engine and the spawn point,
// and whether the instance was stopped: its own point emits nothing more
// then (emit() does nothing). A context made at a particle's point (a burst)
// leaves it false.
struct SpawnContext {
    Engine& engine;
    float x = 0.0f;
    float y = 0.0f;
    bool stopped = false;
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
// emitter should have emitted by now, while elapsed is the float sum of the
// steps. A product that is not a number, or one at or beyond 2^31, counts as
// 0, so the emitter emits nothing while it lasts: clamping it to INT_MAX
// instead would make one update emit up to 2^31 particles.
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

// An instance's time since it was spawned, and the particles an emitter owes
// by then.
//
// For its first 4096 seconds (a little over an hour) the time is the float
// sum of the steps and the count owed the whole part of the float product
// time x rate, as they always were. A float sum loses small steps as it
// grows: at 1 ms a step it doubles the time from about 4.6 hours on and stops
// it at about 7, and at 1/60 s it stops after about 111 hours, which would
// end every emission. So from 4096 s on the time is summed in double, from
// the float sum reached then, and the count owed is the whole part of the
// double product. Results before 4096 s are those of the float sum; after it
// they differ from it by the float sum's own rounding, which the double does
// not make (over 1000 hours at 1 ms a step it is off by well under a second).
class Elapsed {
public:
    static constexpr float float_span = 4096.0f;

    constexpr void add(float dt) noexcept {
        if (!in_double_) {
            early_ = early_ + dt;
            if (early_ >= float_span) {
                in_double_ = true;
                late_ = early_;
            }
        } else {
            late_ = late_ + static_cast<double>(dt);
        }
    }

    // The time in seconds, as a float.
    constexpr float seconds() const noexcept { return in_double_ ? static_cast<float>(late_) : early_; }

    // The whole part of time x rate. Beyond 2^62 the count stays at 2^62.
    std::int64_t owed(float rate) const noexcept {
        if (!in_double_) {
            return emission_target(early_, rate);
        }
        constexpr double most = 4611686018427387904.0;  // 2^62
        const double product = late_ * static_cast<double>(rate);
        if (std::isnan(product)) {
            return 0;
        }
        if (product >= most) {
            return std::int64_t{1} << 62;
        }
        if (product <= -most) {
            return -(std::int64_t{1} << 62);
        }
        return static_cast<std::int64_t>(product);
    }

private:
    float early_ = 0.0f;
    double late_ = 0.0;
    bool in_double_ = false;
};

// The most particles one emitter emits in one update. A longer step owes
// more (an update of 10^8 s would owe "fire" 2 x 10^9): the count owed is
// then brought level at once and only the last this many are emitted, which
// bounds the time and memory of one update. Steps of up to a second at the
// catalogue's rates (at most 120 a second) owe far less and are unchanged.
inline constexpr std::int64_t max_emitted_per_update = 1000;

// Emits into `records` until `emitted` reaches what is owed at elapsed time
// x rate, at most max_emitted_per_update particles.
template <class T, class Records>
void emit(const EmitterDescrContinuous<T>& descriptor, std::int64_t& emitted, const Elapsed& elapsed,
          const SpawnContext& context, Records& records) {
    if (context.stopped) {
        return;
    }
    const std::int64_t target = elapsed.owed(descriptor.rate);
    if (target - emitted > max_emitted_per_update) {
        emitted = target - max_emitted_per_update;
    }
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
    std::int64_t emitted = 0;

    void advance(float dt) noexcept {
        for (auto& record : particles) {
            record.update(dt);
        }
    }

    // The deaths of this frame (the records already advanced), each handed
    // to on_death, then this frame's emission.
    template <class F>
    void settle(const EmitterDescrContinuous<T>& descriptor, const Elapsed& elapsed, const SpawnContext& context,
                F&& on_death) {
        remove_dead(particles, on_death);
        emit(descriptor, emitted, elapsed, context, particles);
    }

    // Emits for as long as its instance is not stopped.
    static constexpr bool may_finish = false;
    bool finished(const EmitterDescrContinuous<T>&, const Elapsed&) const noexcept { return false; }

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
    void settle(const EmitterDescrOnDeath<T, P>& descriptor, const Elapsed& elapsed, const SpawnContext& context,
                F&& on_death) {
        remove_dead(particles, on_death);
        parent.settle(descriptor.parent, elapsed, context, [&](const auto& dying) {
            burst(descriptor.type, descriptor.count, dying, context.engine, particles);
        });
    }

    // Once its parents can make no more records and its own are gone.
    static constexpr bool may_finish = SourceState<P>::may_finish;
    bool finished(const EmitterDescrOnDeath<T, P>& descriptor, const Elapsed& elapsed) const noexcept {
        return particles.empty() && parent.finished(descriptor.parent, elapsed);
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
    std::int64_t emitted = 0;

    void advance(float) noexcept {}

    // This frame's emission into the emitter's store.
    template <class Records>
    void settle(const EmitterDescrContinuous<T>& descriptor, const Elapsed& elapsed, const SpawnContext& context,
                Records& records) {
        emit(descriptor, emitted, elapsed, context, records);
    }

    // Emits for as long as its instance is not stopped.
    static constexpr bool may_finish = false;
    bool finished(const EmitterDescrContinuous<T>&, const Elapsed&) const noexcept { return false; }

    template <class Fn>
    void each_vector(Fn&&) const {}
};

template <class T, class P>
struct EmitterState<EmitterDescrOnDeath<T, P>> {
    SourceState<P> parent;

    void advance(float dt) noexcept { parent.advance(dt); }

    // The parent chain's deaths burst into the emitter's store.
    template <class Records>
    void settle(const EmitterDescrOnDeath<T, P>& descriptor, const Elapsed& elapsed, const SpawnContext& context,
                Records& records) {
        parent.settle(descriptor.parent, elapsed, context, [&](const auto& dying) {
            burst(descriptor.type, descriptor.count, dying, context.engine, records);
        });
    }

    // Once its parent chain is finished (its own records are in the store).
    static constexpr bool may_finish = SourceState<P>::may_finish;
    bool finished(const EmitterDescrOnDeath<T, P>& descriptor, const Elapsed& elapsed) const noexcept {
        return parent.finished(descriptor.parent, elapsed);
    }

    template <class Fn>
    void each_vector(Fn&& fn) const {
        parent.each_vector(fn);
    }
};

}  // namespace particles::detail
