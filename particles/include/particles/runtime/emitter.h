#pragma once
// Live emitters: the emission rules shared by every emitter, and the state
// each instance keeps for the emitters whose records it holds itself.
//
// An instance's top-level emitters (the descriptors of its definition) put
// their records into the effect's stores, shared by all its instances (see
// effect_pool.h), since nothing listens to their deaths. The emitters of an
// on-death chain below them are the parents whose deaths burst: their records
// stay in the instance, in a vector each, in the order of the particle pass.
// So do the records of a Parent's emitter and of every child with children
// (a tree: see "Parents and their children" below); a child without children
// puts its records into a store of its own.
//
// EmitterState<D> holds one instance's state of the emitter described by D
// apart from its own records when D is top-level (`emitted` of a continuous
// emitter; the parent chain of an on-death emitter; a tree's vectors), and
// SourceState<D> the state of a parent of a chain, its records included.
// Every EmitterState offers, beside advance and settle:
//   prepare(descriptor, engine)   draws what is drawn per instance, once (the
//                                 pool calls it for every descriptor, in
//                                 order, before settling any of them);
//   finished(descriptor, elapsed) true when it can never emit again and
//                                 holds no record in its vectors (its
//                                 records in the stores are not its to count);
//   draws(descriptor, elapsed, stopped)
//                                 the engine outputs its settle would draw
//                                 now, from its state alone (its records
//                                 advanced, what is drawn per instance
//                                 already drawn): what it emits times each
//                                 type's engine_outputs (particle_contract.h);
//                                 only asked for effects whose types all say;
//   may_finish                    (static constexpr) false when finished() is
//                                 false for good whatever happens (then an
//                                 instance of the effect ends only when it is
//                                 stopped, and the pool checks nothing while
//                                 none of its instances is).
// A stopped instance (SpawnContext::stopped) emits nothing more at its own
// point (continuous emitters, bursts not yet made); what emits at a
// particle's point (bursts on a death, trails) goes on acting, so that its
// particles live out.

#include <particles/effect/emitter_descriptors.h>
#include <particles/effect/example_particle.h>
#include <particles/effect/particle_contract.h>
#include <particles/effect/particle_data.h>
#include <particles/effect/particle_type.h>
#include <particles/effect/random_engine.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>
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

// A new record of `type` at (x, y), drawn from `engine` (the library's or
// TakenOutputs), plus its offset when the type makes offsets; `index` as for
// spawn().
template <class T, class E>
typename T::Particle make_with(const T& type, E& engine, float x, float y, std::uint64_t index) {
    if constexpr (MakesParticleAtPoint<T>) {
        return type.make_particle(engine, x, y);
    } else {
        typename T::Particle record = make_offset_record(type, engine, index);
        PositionData& position = get<PositionData>(record);
        position.x = position.x + x;
        position.y = position.y + y;
        return record;
    }
}

template <class T>
struct IsComposedTypeImpl : std::false_type {};
template <class... Cs>
struct IsComposedTypeImpl<ParticleType<Cs...>> : std::true_type {};

// Whether a record of T may be made from its engine outputs taken at once:
// the library's own types, whose count is exact by construction and whose
// make_particle takes any engine (a client's type only promises its count).
template <class T>
inline constexpr bool takes_outputs_at_once = (IsComposedTypeImpl<T>::value ||
                                               std::is_same_v<T, ExampleParticleType>)&&engine_outputs_of<T> > 0;

// A new record of `type` at (x, y), as make_with(type, engine, ...) makes it.
// A type that takes its outputs at once draws them with one check of the
// engine's buffer rather than one per output, where the block holds them
// all; the outputs and their order are the same. A record its make_particle
// would refuse (a drawn lifetime not above 0) is made from the engine
// itself, so that the engine stands where the refusal leaves it.
template <class T>
typename T::Particle make_at(const T& type, Engine& engine, float x, float y, std::uint64_t index) {
    if constexpr (takes_outputs_at_once<T>) {
        constexpr std::size_t n = engine_outputs_of<T>;
        if (const Engine::result_type* const outputs = engine.take(n)) [[likely]] {
            bool refused = false;
            if constexpr (IsComposedTypeImpl<T>::value) {
                TakenOutputs lifetime(outputs);
                refused = type.refuses(lifetime);
            }
            if (!refused) [[likely]] {
                TakenOutputs taken(outputs);
                return make_with(type, taken, x, y, index);
            }
            engine.untake(n);
        }
    }
    return make_with(type, engine, x, y, index);
}

// Makes one record of `type` at the context's point and appends it to
// `records` (a vector or a store). `index` is the particle's index in what
// its emitter makes, handed to make_particle(engine, index) for the types
// that take it (a Ring): for a continuous emitter the particles it made
// before this one, for a burst (at spawn or on a death) the particle's place
// in the burst, for a trail the particles its parent record made for that
// trail before this one (see make_at).
template <class T, class Records>
void spawn(const T& type, const SpawnContext& context, Records& records, std::uint64_t index) {
    records.push_back(make_at(type, context.engine, context.x, context.y, index));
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

// Calls make(index) until `emitted` reaches `target`, at most
// max_emitted_per_update times: a count owed further behind is first brought
// level. Each particle's index is the count emitted before it.
template <class Make>
void emit_until(std::int64_t& emitted, std::int64_t target, Make&& make) {
    if (target - emitted > max_emitted_per_update) {
        emitted = target - max_emitted_per_update;
    }
    while (emitted < target) {
        const auto index = static_cast<std::uint64_t>(emitted);
        ++emitted;
        make(index);
    }
}

// -- What a settle draws ----------------------------------------------------
//
// The counts below mirror the settles they sit beside: each says, without
// drawing, how many engine outputs the settle would draw now. A count is
// held at too_many_draws once it gets there (the frame then settles in one
// piece, in order, as it would anyway).

inline constexpr std::uint64_t too_many_draws = std::uint64_t{1} << 48;

constexpr std::uint64_t draws_plus(std::uint64_t a, std::uint64_t b) noexcept {
    return std::min(a + b, too_many_draws);  // both at most too_many_draws
}
constexpr std::uint64_t draws_times(std::uint64_t a, std::uint64_t b) noexcept {
    if (a == 0 || b == 0) {
        return 0;
    }
    return a >= too_many_draws / b ? too_many_draws : a * b;
}

// The engine outputs of `n` particles of T.
template <class T>
constexpr std::uint64_t draws_of(std::uint64_t n) noexcept {
    return draws_times(n, std::uint64_t{engine_outputs_of<T>});
}
// ... and of `count` particles where a count below 0 makes none.
template <class T>
constexpr std::uint64_t draws_of_count(std::int32_t count) noexcept {
    return count > 0 ? draws_of<T>(static_cast<std::uint64_t>(count)) : 0;
}

// The particles emit_until(emitted, target, ...) makes.
constexpr std::uint64_t until_count(std::int64_t emitted, std::int64_t target) noexcept {
    if (target - emitted > max_emitted_per_update) {
        return static_cast<std::uint64_t>(max_emitted_per_update);
    }
    return target > emitted ? static_cast<std::uint64_t>(target - emitted) : 0;
}

// Emits into `records` until `emitted` reaches what is owed at elapsed time
// x rate, at most max_emitted_per_update particles.
template <class T, class Records>
void emit(const EmitterDescrContinuous<T>& descriptor, std::int64_t& emitted, const Elapsed& elapsed,
          const SpawnContext& context, Records& records) {
    if (context.stopped) {
        return;
    }
    emit_until(emitted, elapsed.owed(descriptor.rate),
               [&](std::uint64_t index) { spawn(descriptor.type, context, records, index); });
}

// Advances every record of a vector once and returns how many of them are
// then dead (age no longer below 1): the count that remove_dead is given in
// the same frame, before anything is added to the vector.
template <class P>
std::uint32_t advance_records(std::vector<P>& particles, float dt) noexcept {
    std::uint32_t dead = 0;
    for (P& record : particles) {
        record.update(dt);
        dead += record.age < 1.0f ? 0u : 1u;
    }
    return dead;
}

// Hands each of the `dead` dead records of an already advanced vector to
// on_death, from the last to the first, while it is still in place; then the
// last record takes its slot. The walk ends at the last death: a vector
// without one is not read at all.
template <class P, class F>
void remove_dead(std::vector<P>& particles, std::uint32_t dead, F&& on_death) {
    for (std::size_t i = particles.size(); dead != 0 && i-- > 0;) {
        P& record = particles[i];
        if (record.age < 1.0f) {
            continue;
        }
        --dead;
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
    remove_dead(particles, advance_records(particles, dt), on_death);
}

// `count` records of `type` at the dying record's position.
template <class T, class R, class Records>
void burst(const T& type, std::int32_t count, const R& dying, Engine& engine, Records& records) {
    for (std::int32_t i = 0; i < count; ++i) {
        const auto position = dying.position();
        spawn(type, SpawnContext{engine, position.x, position.y}, records, static_cast<std::uint64_t>(i));
    }
}

// -- Values drawn per instance ---------------------------------------------

// A rate or count as an instance uses it: the written one (nothing kept), or
// the one drawn once, at the instance's first update.
template <class K>
struct Drawn {
    template <class E>
    void draw(const K&, E&) noexcept {}
    constexpr K of(const K& written) const noexcept { return written; }
};
template <>
struct Drawn<Random> {
    float value = 0.0f;
    bool ready = false;

    template <class E>
    void draw(const Random& random, E& engine) {
        if (!ready) {
            value = random.draw(engine);
            ready = true;
        }
    }
    float of(const Random&) const noexcept { return value; }
};
template <>
struct Drawn<RandomCount> {
    std::int32_t value = 0;
    bool ready = false;

    template <class E>
    void draw(const RandomCount& random, E& engine) {
        if (!ready) {
            value = random.draw(engine);
            ready = true;
        }
    }
    std::int32_t of(const RandomCount&) const noexcept { return value; }
};

// -- Continuous emission ----------------------------------------------------

// What a continuous emitter keeps beside its count: nothing for a written
// rate emitting for ever, else its drawn rate and whether its duration is
// over.
template <class R, class W>
struct ContinuousExtras {
    // Only a Timing may end (when it has a duration).
    static constexpr bool may_finish = std::is_same_v<W, Timing>;

    [[no_unique_address]] Drawn<R> rate;
    bool over = false;

    template <class E>
    void draw_rate(const R& written, E& engine) {
        rate.draw(written, engine);
    }
};
template <>
struct ContinuousExtras<float, Forever> {
    static constexpr bool may_finish = false;

    template <class E>
    void draw_rate(const float&, E&) noexcept {}
};

// The count owed by a timed emitter at the instance's time (see Timing), and
// whether its duration is over by then.
inline std::int64_t timed_target(const Timing& timing, float rate, const Elapsed& elapsed, bool& over) noexcept {
    const float t = elapsed.seconds();
    if (!(t >= timing.delay)) {
        return 0;
    }
    float local = t - timing.delay;
    if (timing.has_duration() && local >= timing.duration) {
        local = timing.duration;
        over = true;
    }
    return (timing.first_at_once ? 1 : 0) + std::int64_t{emission_target(local, rate)};
}

// This update's emission of a continuous emitter into `records`, at most
// max_emitted_per_update particles. A written rate emitting for ever takes
// emit() above, as it always did.
template <class T, class R, class W, class Records>
void emit_continuous(const EmitterDescrContinuous<T, R, W>& descriptor, std::int64_t& emitted,
                     ContinuousExtras<R, W>& extras, const Elapsed& elapsed, const SpawnContext& context,
                     Records& records) {
    if constexpr (std::is_same_v<R, float> && std::is_same_v<W, Forever>) {
        emit(descriptor, emitted, elapsed, context, records);
    } else {
        if (context.stopped || extras.over) {
            return;
        }
        const float rate = extras.rate.of(descriptor.rate);
        std::int64_t target = 0;
        if constexpr (std::is_same_v<W, Timing>) {
            target = timed_target(descriptor.timing, rate, elapsed, extras.over);
        } else {
            target = elapsed.owed(rate);
        }
        emit_until(emitted, target, [&](std::uint64_t index) { spawn(descriptor.type, context, records, index); });
    }
}

// The particles emit_continuous would make now.
template <class T, class R, class W>
std::uint64_t continuous_count(const EmitterDescrContinuous<T, R, W>& descriptor, std::int64_t emitted,
                               const ContinuousExtras<R, W>& extras, const Elapsed& elapsed, bool stopped) noexcept {
    if (stopped) {
        return 0;
    }
    if constexpr (std::is_same_v<R, float> && std::is_same_v<W, Forever>) {
        return until_count(emitted, elapsed.owed(descriptor.rate));
    } else {
        if (extras.over) {
            return 0;
        }
        const float rate = extras.rate.of(descriptor.rate);
        if constexpr (std::is_same_v<W, Timing>) {
            bool over = false;
            return until_count(emitted, timed_target(descriptor.timing, rate, elapsed, over));
        } else {
            return until_count(emitted, elapsed.owed(rate));
        }
    }
}

// Whether a continuous emitter can emit again: not while it has no duration.
template <class R, class W>
constexpr bool continuous_over(const ContinuousExtras<R, W>& extras) noexcept {
    if constexpr (std::is_same_v<W, Forever>) {
        return false;
    } else {
        return extras.over;
    }
}

// -- The state of a parent emitter: records in pass order -------------------

template <class D>
struct SourceState;

template <class T, class R, class W>
struct SourceState<EmitterDescrContinuous<T, R, W>> : ContinuousExtras<R, W> {
    std::vector<typename T::Particle> particles;
    std::int64_t emitted = 0;
    std::uint32_t dead = 0;  // of `particles`, since this frame's advance

    void advance(float dt) noexcept { dead = advance_records(particles, dt); }

    template <class E>
    void prepare(const EmitterDescrContinuous<T, R, W>& descriptor, E& engine) {
        this->draw_rate(descriptor.rate, engine);
    }

    // The deaths of this frame (the records already advanced), each handed
    // to on_death, then this frame's emission (none at a stopped instance's
    // point).
    template <class F>
    void settle(const EmitterDescrContinuous<T, R, W>& descriptor, const Elapsed& elapsed, const SpawnContext& context,
                F&& on_death) {
        remove_dead(particles, dead, on_death);
        emit_continuous(descriptor, emitted, *this, elapsed, context, particles);
    }

    // What settle draws, when on_death draws `per_death` for each death.
    std::uint64_t draws(const EmitterDescrContinuous<T, R, W>& descriptor, const Elapsed& elapsed, bool stopped,
                        std::uint64_t per_death) const noexcept {
        return draws_plus(draws_times(std::uint64_t{dead}, per_death),
                          draws_of<T>(continuous_count(descriptor, emitted, *this, elapsed, stopped)));
    }

    static constexpr bool may_finish = ContinuousExtras<R, W>::may_finish;
    bool finished(const EmitterDescrContinuous<T, R, W>&, const Elapsed&) const noexcept {
        return continuous_over(*this) && particles.empty();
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
    std::uint32_t dead = 0;  // of `particles`, since this frame's advance

    void advance(float dt) noexcept {
        dead = advance_records(particles, dt);
        parent.advance(dt);
    }

    template <class E>
    void prepare(const EmitterDescrOnDeath<T, P>& descriptor, E& engine) {
        parent.prepare(descriptor.parent, engine);
    }

    // This emitter's deaths, then its parent's, which burst into this
    // emitter's records.
    template <class F>
    void settle(const EmitterDescrOnDeath<T, P>& descriptor, const Elapsed& elapsed, const SpawnContext& context,
                F&& on_death) {
        remove_dead(particles, dead, on_death);
        parent.settle(descriptor.parent, elapsed, context, [&](const auto& dying) {
            burst(descriptor.type, descriptor.count, dying, context.engine, particles);
        });
    }

    std::uint64_t draws(const EmitterDescrOnDeath<T, P>& descriptor, const Elapsed& elapsed, bool stopped,
                        std::uint64_t per_death) const noexcept {
        return draws_plus(draws_times(std::uint64_t{dead}, per_death),
                          parent.draws(descriptor.parent, elapsed, stopped, draws_of_count<T>(descriptor.count)));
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

template <class T, class R, class W>
struct EmitterState<EmitterDescrContinuous<T, R, W>> : ContinuousExtras<R, W> {
    std::int64_t emitted = 0;

    void advance(float) noexcept {}

    template <class E>
    void prepare(const EmitterDescrContinuous<T, R, W>& descriptor, E& engine) {
        this->draw_rate(descriptor.rate, engine);
    }

    // This frame's emission into the emitter's store, none at a stopped
    // instance's point.
    template <class Records>
    void settle(const EmitterDescrContinuous<T, R, W>& descriptor, const Elapsed& elapsed, const SpawnContext& context,
                Records& records) {
        emit_continuous(descriptor, emitted, *this, elapsed, context, records);
    }

    std::uint64_t draws(const EmitterDescrContinuous<T, R, W>& descriptor, const Elapsed& elapsed,
                        bool stopped) const noexcept {
        return draws_of<T>(continuous_count(descriptor, emitted, *this, elapsed, stopped));
    }

    // Never while it has no duration; with one, once an update reached its end.
    static constexpr bool may_finish = ContinuousExtras<R, W>::may_finish;
    bool finished(const EmitterDescrContinuous<T, R, W>&, const Elapsed&) const noexcept {
        return continuous_over(*this);
    }

    template <class Fn>
    void each_vector(Fn&&) const {}
};

template <class T, class P>
struct EmitterState<EmitterDescrOnDeath<T, P>> {
    SourceState<P> parent;

    void advance(float dt) noexcept { parent.advance(dt); }

    template <class E>
    void prepare(const EmitterDescrOnDeath<T, P>& descriptor, E& engine) {
        parent.prepare(descriptor.parent, engine);
    }

    // The parent chain's deaths burst into the emitter's store.
    template <class Records>
    void settle(const EmitterDescrOnDeath<T, P>& descriptor, const Elapsed& elapsed, const SpawnContext& context,
                Records& records) {
        parent.settle(descriptor.parent, elapsed, context, [&](const auto& dying) {
            burst(descriptor.type, descriptor.count, dying, context.engine, records);
        });
    }

    std::uint64_t draws(const EmitterDescrOnDeath<T, P>& descriptor, const Elapsed& elapsed,
                        bool stopped) const noexcept {
        return parent.draws(descriptor.parent, elapsed, stopped, draws_of_count<T>(descriptor.count));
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

// -- Bursts at the instance's point -----------------------------------------

template <class C>
struct BurstEmission {
    [[no_unique_address]] Drawn<C> count;
    bool made = false;

    template <class T, class E>
    void prepare(const Burst<T, C>& descriptor, E& engine) {
        count.draw(descriptor.count, engine);
    }

    // The burst, in the first update (none at a stopped instance's point).
    template <class T, class Records>
    void emit(const Burst<T, C>& descriptor, const SpawnContext& context, Records& records) {
        if (made) {
            return;
        }
        made = true;
        if (context.stopped) {
            return;
        }
        const std::int32_t n = count.of(descriptor.count);
        for (std::int32_t i = 0; i < n; ++i) {
            spawn(descriptor.type, context, records, static_cast<std::uint64_t>(i));
        }
    }

    template <class T>
    std::uint64_t draws(const Burst<T, C>& descriptor, bool stopped) const noexcept {
        return made || stopped ? 0 : draws_of_count<T>(count.of(descriptor.count));
    }
};

template <class T, class C>
struct EmitterState<Burst<T, C>> : BurstEmission<C> {
    void advance(float) noexcept {}

    template <class E>
    void prepare(const Burst<T, C>& descriptor, E& engine) {
        BurstEmission<C>::prepare(descriptor, engine);
    }

    template <class Records>
    void settle(const Burst<T, C>& descriptor, const Elapsed&, const SpawnContext& context, Records& records) {
        this->emit(descriptor, context, records);
    }

    std::uint64_t draws(const Burst<T, C>& descriptor, const Elapsed&, bool stopped) const noexcept {
        return BurstEmission<C>::draws(descriptor, stopped);
    }

    static constexpr bool may_finish = true;
    bool finished(const Burst<T, C>&, const Elapsed&) const noexcept { return this->made; }

    template <class Fn>
    void each_vector(Fn&&) const {}
};

// -- Parents and their children ----------------------------------------------
//
// A Parent's emitter keeps its records in its instance, in a vector; so does
// every child that has children of its own. A child without children puts
// its records into a store of the effect's (one per such child, the leaves
// of the tree in order: LeafStores). One update of a tree, its node N first
// (node_settle): every child that has children, in listed order, settled as N
// is; then N's dead records, from the last to the first, each handed to N's
// OnDeath children in listed order (remove_dead); then N's living records,
// from the first to the last, each owing each Trail child (in listed order)
// what its time alive says; last, for the tree's top, its emitter's emission
// at the instance's point. What each record emits is advanced from the next
// update on.

// A record of an emitter with Trail children: the record, its time alive and
// what it has emitted for each Trail child.
template <class P, std::size_t trails>
struct Tracked : P {
    float alive = 0.0f;
    std::array<std::int64_t, trails> trailed{};

    constexpr void update(float dt) noexcept {
        P::update(dt);
        alive = alive + dt;
    }
};

// A vector of records as a child's emission appends to it.
template <class V>
struct VectorRecords {
    V& records;

    template <class P>
    void push_back(const P& record) {
        using Record = typename V::value_type;
        if constexpr (std::is_same_v<Record, P>) {
            records.push_back(record);
        } else {
            records.push_back(Record{record, 0.0f, {}});
        }
    }
};

// Adds the inherited share of the parent's velocity to a child's record.
template <class I, class R, class P>
void inherit_velocity(const I& inherit, R& child, const P& parent) noexcept {
    if constexpr (std::is_same_v<I, Inherit> && HasVelocityData<P>) {
        VelocityData& v = get<VelocityData>(child);
        const VelocityData& from = get<VelocityData>(static_cast<const ParticleData<typename P::Data>&>(parent));
        v.x = v.x + inherit.velocity * from.x;
        v.y = v.y + inherit.velocity * from.y;
    }
}

// One record of child C (an OnDeath or a Trail) from `parent`, the index-th
// of what C makes from it (see make_at).
template <class C, class P, class Records>
void emit_child(const C& child, const P& parent, Engine& engine, Records& records, std::uint64_t index) {
    const auto position = parent.position();
    auto record = make_at(child.type, engine, position.x, position.y, index);
    inherit_velocity(child.inherit, record, parent);
    records.push_back(record);
}

// A ParticleType as the store of a child that inherits sees it: its velocity
// differs between records, so it gets columns whatever the type draws.
template <class T>
struct VelocityDrawn : T {
    constexpr explicit VelocityDrawn(const T& type) : T(type) {}

    template <class D>
    static constexpr std::array<bool, 2> drawn = std::is_same_v<D, VelocityData> ? std::array<bool, 2>{true, true}
                                                                                 : T::template drawn<D>;
};

template <class... Ls>
struct ConcatImpl {
    using type = TypeList<>;
};
template <class... As>
struct ConcatImpl<TypeList<As...>> {
    using type = TypeList<As...>;
};
template <class... As, class... Bs, class... Ls>
struct ConcatImpl<TypeList<As...>, TypeList<Bs...>, Ls...> {
    using type = typename ConcatImpl<TypeList<As..., Bs...>, Ls...>::type;
};

// Concat<L1, L2, ...>: the lists one after the other, repeats kept.
template <class... Ls>
using Concat = typename ConcatImpl<Ls...>::type;

// The type a leaf child's store is made for: VelocityDrawn<T> for a
// composed T that inherits, else T.
template <class C, class T = std::remove_cv_t<decltype(C::type)>>
using LeafTypeOf = std::conditional_t < std::is_same_v<std::remove_cv_t<decltype(C::inherit)>, Inherit>&& requires {
    T::template drawn<VelocityData>;
}
, VelocityDrawn<T>, T > ;

// How many stores the leaves below D take.
template <class D>
struct LeafCountImpl : std::integral_constant<std::size_t, 1> {};
template <class E, class... Cs>
struct LeafCountImpl<Parent<E, Cs...>> : std::integral_constant<std::size_t, (LeafCountImpl<Cs>::value + ...)> {};

template <class D>
inline constexpr std::size_t leaf_count = LeafCountImpl<D>::value;

// The first store of the I-th child of a Parent, counted from the Parent's.
template <std::size_t I, class... Cs>
constexpr std::size_t leaf_offset() noexcept {
    constexpr std::size_t counts[] = {leaf_count<Cs>...};
    std::size_t offset = 0;
    for (std::size_t i = 0; i < I; ++i) {
        offset += counts[i];
    }
    return offset;
}

template <class D>
struct IsOnDeathImpl : std::false_type {};
template <class T, class C, class I>
struct IsOnDeathImpl<OnDeath<T, C, I>> : std::true_type {};
template <class D>
struct IsTrailImpl : std::false_type {};
template <class T, class R, class I>
struct IsTrailImpl<Trail<T, R, I>> : std::true_type {};

// A child's emitter, whether it is listed alone or as a Parent.
template <class C>
constexpr const EmitterOf<C>& emitter_of(const C& child) noexcept {
    if constexpr (is_parent<C>) {
        return child.emitter;
    } else {
        return child;
    }
}

template <class D>
struct ChildState;

// The records and children of a node of a tree: an emitter E that has
// children Cs.
template <class E, class... Cs>
struct Node {
    using Type = std::remove_cv_t<decltype(E::type)>;
    using Particle = typename Type::Particle;
    static constexpr std::size_t trails = (std::size_t{0} + ... + (IsTrailImpl<EmitterOf<Cs>>::value ? 1 : 0));
    using Record = std::conditional_t<trails == 0, Particle, Tracked<Particle, trails>>;

    std::vector<Record> records;
    std::tuple<ChildState<Cs>...> children;
    std::uint32_t dead = 0;  // of `records`, since this frame's advance

    void advance(float dt) noexcept {
        dead = advance_records(records, dt);
        std::apply([dt](auto&... child) { (child.advance(dt), ...); }, children);
    }

    template <class Eng>
    void prepare(const Parent<E, Cs...>& descriptor, Eng& engine) {
        prepare_children(descriptor, engine, std::index_sequence_for<Cs...>{});
    }

    // The update of this node and the subtrees below it (see above); the
    // leaves' records go to sinks[first + ...].
    template <std::size_t first, class Sinks>
    void settle(const Parent<E, Cs...>& descriptor, Sinks& sinks, Engine& engine) {
        settle_subtrees<first>(descriptor, sinks, engine, std::index_sequence_for<Cs...>{});
        remove_dead(records, dead, [&](const Record& dying) {
            deaths<first>(descriptor, dying, sinks, engine, std::index_sequence_for<Cs...>{});
        });
        if constexpr (trails > 0) {
            for (std::size_t i = 0; i < records.size(); ++i) {
                // By index, not by reference: a Trail child of this node never
                // writes to this vector, but the index keeps that obvious.
                trail<first, 0>(descriptor, i, sinks, engine, std::index_sequence_for<Cs...>{});
            }
        }
    }

    // What settle draws: the subtrees', then this node's deaths' and trails'.
    std::uint64_t draws(const Parent<E, Cs...>& descriptor) const noexcept {
        const std::uint64_t per_death = death_draws(descriptor, std::index_sequence_for<Cs...>{});
        std::uint64_t total = subtree_draws(descriptor, std::index_sequence_for<Cs...>{});
        if constexpr (trails > 0) {
            for (const Record& record : records) {
                total = draws_plus(total, record.age < 1.0f
                                              ? trail_draws<0>(descriptor, record, std::index_sequence_for<Cs...>{})
                                              : per_death);
            }
        } else {
            total = draws_plus(total, draws_times(std::uint64_t{dead}, per_death));
        }
        return total;
    }

    // No record here nor in any subtree's vectors.
    bool empty() const noexcept {
        return records.empty() && std::apply([](const auto&... child) { return (child.empty() && ...); }, children);
    }

    // This node's records, then each subtree's in listed order.
    template <class Fn>
    void each_vector(Fn&& fn) const {
        fn(records);
        std::apply([&](const auto&... child) { (child.each_vector(fn), ...); }, children);
    }

private:
    template <std::size_t... Is>
    std::uint64_t subtree_draws(const Parent<E, Cs...>& descriptor, std::index_sequence<Is...>) const noexcept {
        return (std::uint64_t{0} + ... + std::get<Is>(children).draws(std::get<Is>(descriptor.children)));
    }

    // What one death draws: each OnDeath child's count of its type.
    template <std::size_t... Is>
    std::uint64_t death_draws(const Parent<E, Cs...>& descriptor, std::index_sequence<Is...>) const noexcept {
        std::uint64_t total = 0;
        (
            [&] {
                using C = EmitterOf<std::tuple_element_t<Is, std::tuple<Cs...>>>;
                if constexpr (IsOnDeathImpl<C>::value) {
                    const C& child = emitter_of(std::get<Is>(descriptor.children));
                    using T = std::remove_cv_t<decltype(C::type)>;
                    total = draws_plus(total, draws_of_count<T>(std::get<Is>(children).value(child)));
                }
            }(),
            ...);
        return total;
    }

    // What a living record's Trail children draw, from the I-th child on; k
    // counts the Trail children before the I-th.
    template <std::size_t k, std::size_t I, std::size_t... Is>
    std::uint64_t trail_draws(const Parent<E, Cs...>& descriptor, const Record& record,
                              std::index_sequence<I, Is...>) const noexcept {
        using C = EmitterOf<std::tuple_element_t<I, std::tuple<Cs...>>>;
        if constexpr (IsTrailImpl<C>::value) {
            const C& child = emitter_of(std::get<I>(descriptor.children));
            const float rate = std::get<I>(children).value(child);
            using T = std::remove_cv_t<decltype(C::type)>;
            const std::uint64_t own = draws_of<T>(until_count(record.trailed[k], emission_target(record.alive, rate)));
            return draws_plus(own, trail_draws<k + 1>(descriptor, record, std::index_sequence<Is...>{}));
        } else {
            return trail_draws<k>(descriptor, record, std::index_sequence<Is...>{});
        }
    }
    template <std::size_t k>
    std::uint64_t trail_draws(const Parent<E, Cs...>&, const Record&, std::index_sequence<>) const noexcept {
        return 0;
    }

    template <class Eng, std::size_t... Is>
    void prepare_children(const Parent<E, Cs...>& descriptor, Eng& engine, std::index_sequence<Is...>) {
        (std::get<Is>(children).prepare(std::get<Is>(descriptor.children), engine), ...);
    }

    template <std::size_t first, class Sinks, std::size_t... Is>
    void settle_subtrees(const Parent<E, Cs...>& descriptor, Sinks& sinks, Engine& engine, std::index_sequence<Is...>) {
        (std::get<Is>(children).template settle<first + leaf_offset<Is, Cs...>()>(std::get<Is>(descriptor.children),
                                                                                  sinks, engine),
         ...);
    }

    // Where child I's records go: its own vector, or its store.
    template <std::size_t first, std::size_t I, class Sinks>
    auto target(Sinks& sinks) {
        using C = std::tuple_element_t<I, std::tuple<Cs...>>;
        if constexpr (is_parent<C>) {
            auto& vector = std::get<I>(children).node.records;
            return VectorRecords<std::remove_reference_t<decltype(vector)>>{vector};
        } else {
            return std::get<first + leaf_offset<I, Cs...>()>(sinks);
        }
    }

    template <std::size_t first, class Sinks, std::size_t... Is>
    void deaths(const Parent<E, Cs...>& descriptor, const Record& dying, Sinks& sinks, Engine& engine,
                std::index_sequence<Is...>) {
        (death<first, Is>(descriptor, dying, sinks, engine), ...);
    }

    template <std::size_t first, std::size_t I, class Sinks>
    void death(const Parent<E, Cs...>& descriptor, const Record& dying, Sinks& sinks, Engine& engine) {
        using C = EmitterOf<std::tuple_element_t<I, std::tuple<Cs...>>>;
        if constexpr (IsOnDeathImpl<C>::value) {
            const C& child = emitter_of(std::get<I>(descriptor.children));
            const std::int32_t count = std::get<I>(children).value(child);
            auto records_of_child = target<first, I>(sinks);
            for (std::int32_t k = 0; k < count; ++k) {
                emit_child(child, dying, engine, records_of_child, static_cast<std::uint64_t>(k));
            }
        }
    }

    // The Trail children of record i, from the I-th child on; k counts the
    // Trail children before the I-th.
    template <std::size_t first, std::size_t k, class Sinks, std::size_t I, std::size_t... Is>
    void trail(const Parent<E, Cs...>& descriptor, std::size_t i, Sinks& sinks, Engine& engine,
               std::index_sequence<I, Is...>) {
        using C = EmitterOf<std::tuple_element_t<I, std::tuple<Cs...>>>;
        if constexpr (IsTrailImpl<C>::value) {
            const C& child = emitter_of(std::get<I>(descriptor.children));
            const float rate = std::get<I>(children).value(child);
            auto records_of_child = target<first, I>(sinks);
            std::int64_t& emitted = records[i].trailed[k];
            emit_until(emitted, emission_target(records[i].alive, rate),
                       [&](std::uint64_t index) { emit_child(child, records[i], engine, records_of_child, index); });
            trail<first, k + 1>(descriptor, i, sinks, engine, std::index_sequence<Is...>{});
        } else {
            trail<first, k>(descriptor, i, sinks, engine, std::index_sequence<Is...>{});
        }
    }
    template <std::size_t first, std::size_t k, class Sinks>
    void trail(const Parent<E, Cs...>&, std::size_t, Sinks&, Engine&, std::index_sequence<>) {}
};

// The per-instance state of a child without children: its drawn count or
// rate.
template <class T, class C, class I>
struct ChildState<OnDeath<T, C, I>> {
    [[no_unique_address]] Drawn<C> own;

    void advance(float) noexcept {}
    template <class Eng>
    void prepare(const OnDeath<T, C, I>& descriptor, Eng& engine) {
        own.draw(descriptor.count, engine);
    }
    std::int32_t value(const OnDeath<T, C, I>& descriptor) const noexcept { return own.of(descriptor.count); }
    template <std::size_t first, class Sinks>
    void settle(const OnDeath<T, C, I>&, Sinks&, Engine&) noexcept {}
    std::uint64_t draws(const OnDeath<T, C, I>&) const noexcept { return 0; }
    bool empty() const noexcept { return true; }
    template <class Fn>
    void each_vector(Fn&&) const {}
};

template <class T, class R, class I>
struct ChildState<Trail<T, R, I>> {
    [[no_unique_address]] Drawn<R> own;

    void advance(float) noexcept {}
    template <class Eng>
    void prepare(const Trail<T, R, I>& descriptor, Eng& engine) {
        own.draw(descriptor.rate, engine);
    }
    float value(const Trail<T, R, I>& descriptor) const noexcept { return own.of(descriptor.rate); }
    template <std::size_t first, class Sinks>
    void settle(const Trail<T, R, I>&, Sinks&, Engine&) noexcept {}
    std::uint64_t draws(const Trail<T, R, I>&) const noexcept { return 0; }
    bool empty() const noexcept { return true; }
    template <class Fn>
    void each_vector(Fn&&) const {}
};

// A child with children: its drawn value, and its node.
template <class E, class... Cs>
struct ChildState<Parent<E, Cs...>> {
    ChildState<E> self;
    Node<E, Cs...> node;

    void advance(float dt) noexcept { node.advance(dt); }
    template <class Eng>
    void prepare(const Parent<E, Cs...>& descriptor, Eng& engine) {
        self.prepare(descriptor.emitter, engine);
        node.prepare(descriptor, engine);
    }
    auto value(const E& emitter) const noexcept { return self.value(emitter); }
    template <std::size_t first, class Sinks>
    void settle(const Parent<E, Cs...>& descriptor, Sinks& sinks, Engine& engine) {
        node.template settle<first>(descriptor, sinks, engine);
    }
    std::uint64_t draws(const Parent<E, Cs...>& descriptor) const noexcept { return node.draws(descriptor); }
    bool empty() const noexcept { return node.empty(); }
    template <class Fn>
    void each_vector(Fn&& fn) const {
        node.each_vector(fn);
    }
};

// The emission of a tree's top at the instance's point.
template <class E>
struct TopEmission;

template <class T, class R, class W>
struct TopEmission<EmitterDescrContinuous<T, R, W>> : ContinuousExtras<R, W> {
    std::int64_t emitted = 0;

    template <class Eng>
    void prepare(const EmitterDescrContinuous<T, R, W>& descriptor, Eng& engine) {
        this->draw_rate(descriptor.rate, engine);
    }
    template <class Records>
    void emit(const EmitterDescrContinuous<T, R, W>& descriptor, const Elapsed& elapsed, const SpawnContext& context,
              Records& records) {
        emit_continuous(descriptor, emitted, *this, elapsed, context, records);
    }
    std::uint64_t draws(const EmitterDescrContinuous<T, R, W>& descriptor, const Elapsed& elapsed,
                        bool stopped) const noexcept {
        return draws_of<T>(continuous_count(descriptor, emitted, *this, elapsed, stopped));
    }
    static constexpr bool may_finish = ContinuousExtras<R, W>::may_finish;
    bool over() const noexcept { return continuous_over(*this); }
};

template <class T, class C>
struct TopEmission<Burst<T, C>> : BurstEmission<C> {
    template <class Records>
    void emit(const Burst<T, C>& descriptor, const Elapsed&, const SpawnContext& context, Records& records) {
        BurstEmission<C>::emit(descriptor, context, records);
    }
    std::uint64_t draws(const Burst<T, C>& descriptor, const Elapsed&, bool stopped) const noexcept {
        return BurstEmission<C>::draws(descriptor, stopped);
    }
    static constexpr bool may_finish = true;
    bool over() const noexcept { return this->made; }
};

// A tree at the instance's point: its top's emission and its node. Its
// leaves' records go to sinks, a tuple of the leaves' stores in order.
template <class E, class... Cs>
struct EmitterState<Parent<E, Cs...>> {
    TopEmission<E> own;
    Node<E, Cs...> node;

    void advance(float dt) noexcept { node.advance(dt); }

    template <class Eng>
    void prepare(const Parent<E, Cs...>& descriptor, Eng& engine) {
        own.prepare(descriptor.emitter, engine);
        node.prepare(descriptor, engine);
    }

    template <class Sinks>
    void settle(const Parent<E, Cs...>& descriptor, const Elapsed& elapsed, const SpawnContext& context, Sinks& sinks) {
        node.template settle<0>(descriptor, sinks, context.engine);
        VectorRecords<decltype(node.records)> records{node.records};
        own.emit(descriptor.emitter, elapsed, context, records);
    }

    std::uint64_t draws(const Parent<E, Cs...>& descriptor, const Elapsed& elapsed, bool stopped) const noexcept {
        return draws_plus(node.draws(descriptor), own.draws(descriptor.emitter, elapsed, stopped));
    }

    // Its top can emit no more and no vector of the tree holds a record.
    static constexpr bool may_finish = TopEmission<E>::may_finish;
    bool finished(const Parent<E, Cs...>&, const Elapsed&) const noexcept { return own.over() && node.empty(); }

    template <class Fn>
    void each_vector(Fn&& fn) const {
        node.each_vector(fn);
    }
};

}  // namespace particles::detail
