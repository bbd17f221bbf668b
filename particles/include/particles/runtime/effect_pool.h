#pragma once
// EffectPool<Ds...>: every live instance of one effect, defined by the
// emitter descriptors Ds, and the records of all of them.
//
// The records of each top-level emitter, whose deaths trigger nothing, are
// pooled across the effect's instances in one store (a ColumnStore for a
// composed particle type, a RecordStore for a hand-written one), so that a
// frame advances them in a few long loops and draws them from two columns.
// The records of the parents of on-death emitters, whose deaths burst in an
// order that the random draws depend on, stay in their instance (emitter.h).
//
// A frame of the effect has two phases:
//   1. advance: every record that exists is advanced and the dead of the
//      stores removed, and every instance's elapsed time grows by dt. Nothing
//      here draws a random number, so it may be split into parts that run at
//      once (begin_advance, advance for each part, close);
//   2. settle, instance by instance in spawn order, one after the other: the
//      deaths of the parents, with their bursts, and the emission.
// Every record, random draw and pixel is the one of the per-instance order:
// advancing a record needs nothing but the record; the records a frame
// spawns are only advanced in the next frame, as always; and the parents'
// records are walked back to front exactly as the particle pass walks them.

#include <particles/effect/random_engine.h>
#include <particles/effect/vec2.h>
#include <particles/runtime/column_store.h>
#include <particles/runtime/emitter.h>
#include <particles/runtime/frame_plan.h>
#include <particles/runtime/look_batch.h>
#include <particles/runtime/particle_store.h>
#include <particles/runtime/plot.h>
#include <particles/runtime/read_batch.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace particles::detail {

// Whether T is composed from components (ParticleType), whose records can be
// kept in columns.
template <class T>
concept ComposedType = MakesParticleAtOffset<T> && requires {
    typename T::Data;
    {T::template drawn<LifetimeData>};
    { std::declval<const T&>().constant_fields() } -> std::same_as<typename T::Particle>;
};

template <class T>
using StoreOf = std::conditional_t<ComposedType<T>, ColumnStore<T>, RecordStore<T>>;

// The store of the records of the emitter described by D.
template <class D>
using StoreFor = StoreOf<std::remove_cv_t<decltype(D::type)>>;

// Whether the records of the emitter described by D, or of the emitters it
// listens to, have a look: its `type`'s, and its `parent`'s when it has one.
// A descriptor that holds particle types or descriptors under other names
// must be added here.
template <class D>
constexpr bool descriptor_has_looks() noexcept {
    constexpr bool own = LookedRecord<typename std::remove_cv_t<decltype(D::type)>::Particle>;
    if constexpr (requires(const D& d) { d.parent; }) {
        return own || descriptor_has_looks<std::remove_cv_t<decltype(D::parent)>>();
    } else {
        return own;
    }
}

// The effect-independent face of an EffectPool, for the simulation.
class EffectPoolBase {
public:
    virtual ~EffectPoolBase() = default;

    // A new instance at (x, y), after the others, the simulation's
    // instance `spawn_index` in spawn order. Draws nothing.
    virtual void add(float x, float y, std::uint32_t spawn_index) = 0;
    // Removes every instance and record.
    virtual void clear() noexcept = 0;
    virtual std::size_t instances() const noexcept = 0;

    // Phase 1: begin_advance once, advance for every part of the plan (at
    // once, from different threads), close once. begin_advance may allocate
    // (and throw) but changes no record; a part with nothing to do returns
    // at once.
    virtual void begin_advance(const FramePlan& plan) = 0;
    virtual void advance(std::size_t part, float dt) noexcept = 0;
    virtual void close() noexcept = 0;
    // Phase 2, for each instance in spawn order.
    virtual void settle(std::size_t instance, Engine& engine) = 0;

    // Plots part `part` of `parts` of the records.
    virtual void draw(std::size_t part, std::size_t parts, const Plotter& plotter) const noexcept = 0;
    // The records of the stores (those of the instances not counted): what
    // decides whether a draw is worth splitting.
    virtual std::size_t stored() const noexcept = 0;

    // Adds every record to `batch`, in the order of draw(0, 1, ...).
    virtual void read(ReadBatch& batch) const = 0;

    // Whether a draw now would paint a record of a type with a look, whose
    // blend depends on the order of the writes. An effect whose records have
    // no look never does (these two are overridden only for one that has).
    virtual bool paints() const noexcept { return false; }
    // Adds every record with its look to `batch`, in the order of read():
    // for an effect whose records have no look, each as it reads, in opaque
    // white, one pixel, over.
    virtual void read_looks(LookBatch& batch) const {
        ReadBatch plain(batch.plain_reader());
        plain.set_effect(batch.effect());
        read(plain);
        plain.flush();
    }

protected:
    EffectPoolBase() = default;
    EffectPoolBase(const EffectPoolBase&) = default;
    EffectPoolBase& operator=(const EffectPoolBase&) = default;
};

// Part `part` of `parts` of n items, in whole equal shares.
constexpr std::size_t share_begin(std::size_t n, std::size_t part, std::size_t parts) noexcept {
    return n / parts * part + std::min(part, n % parts);
}

// The base of the pool P: EffectPoolBase, and for an effect whose records
// have a look (`looked`), the overrides that paint and read them.
template <class P, bool looked>
class PoolWithLooks : public EffectPoolBase {};

template <class P>
class PoolWithLooks<P, true> : public EffectPoolBase {
public:
    bool paints() const noexcept override { return static_cast<const P&>(*this).paints_now(); }
    void read_looks(LookBatch& batch) const override { static_cast<const P&>(*this).read_looks_now(batch); }
};

template <class... Ds>
class EffectPool final : public PoolWithLooks<EffectPool<Ds...>, (descriptor_has_looks<Ds>() || ...)> {
    static_assert((is_emitter_descriptor<Ds> && ...),
                  "every descriptor of an effect must be an EmitterDescrContinuous or EmitterDescrOnDeath");

public:
    // One live instance: its spawn point, its time, its emitters' state, and
    // its index in the simulation's spawn order.
    struct Instance {
        Vec2 origin{};
        Elapsed elapsed;
        std::tuple<EmitterState<Ds>...> emitters;
        std::uint32_t spawn_index = 0;
    };

    explicit EffectPool(const std::tuple<Ds...>& descriptors)
        : descriptors_(descriptors),
          stores_(std::apply([](const Ds&... d) { return std::tuple<StoreFor<Ds>...>(StoreFor<Ds>(d.type)...); },
                             descriptors)),
          parts_{} {}

    void add(float x, float y, std::uint32_t spawn_index) override {
        instances_.push_back(Instance{{x, y}, Elapsed{}, {}, spawn_index});
    }

    void clear() noexcept override {
        instances_.clear();
        std::apply([](auto&... store) { (store.clear(), ...); }, stores_);
    }

    std::size_t instances() const noexcept override { return instances_.size(); }

    void begin_advance(const FramePlan& plan) override {
        each_store([&](auto& store, StoreParts& parts) { parts.plan(store.size(), plan); });
        instance_parts_ = plan.parts;
    }

    void advance(std::size_t part, float dt) noexcept override {
        each_store([&](auto& store, StoreParts& parts) { parts.advance(store, part, dt); });
        if (part < instance_parts_) {
            const std::size_t n = instances_.size();
            const std::size_t end = share_begin(n, part + 1, instance_parts_);
            for (std::size_t k = share_begin(n, part, instance_parts_); k < end; ++k) {
                Instance& instance = instances_[k];
                instance.elapsed.add(dt);
                std::apply([dt](auto&... emitter) { (emitter.advance(dt), ...); }, instance.emitters);
            }
        }
    }

    void close() noexcept override {
        each_store([](auto& store, StoreParts& parts) { parts.close(store); });
    }

    void settle(std::size_t k, Engine& engine) override {
        Instance& instance = instances_[k];
        const SpawnContext context{engine, instance.origin.x, instance.origin.y};
        settle_each(instance, context, std::index_sequence_for<Ds...>{});
    }

    void draw(std::size_t part, std::size_t parts, const Plotter& plotter) const noexcept override {
        std::apply(
            [&](const auto&... store) {
                (store.plot(share_begin(store.size(), part, parts), share_begin(store.size(), part + 1, parts),
                            plotter),
                 ...);
            },
            stores_);
        const std::size_t n = instances_.size();
        const std::size_t end = share_begin(n, part + 1, parts);
        for (std::size_t k = share_begin(n, part, parts); k < end; ++k) {
            each_vector(instances_[k],
                        [&](const auto& records) { plotter.records(records.data(), 0, records.size()); });
        }
    }

    std::size_t stored() const noexcept override {
        return std::apply([](const auto&... store) { return (std::size_t{0} + ... + store.size()); }, stores_);
    }

    void read(ReadBatch& batch) const override {
        std::apply([&](const auto&... store) { (store.read(0, store.size(), batch), ...); }, stores_);
        for (const Instance& instance : instances_) {
            each_vector(instance, [&](const auto& records) {
                const auto* const r = records.data();
                batch.add(
                    records.size(), [&](std::size_t k) { return r[k].position().x; },
                    [&](std::size_t k) { return r[k].position().y; }, [&](std::size_t k) { return r[k].age; },
                    [&](std::size_t) { return instance.spawn_index; });
            });
        }
    }

    // What paints() and read_looks() do for an effect whose records have a
    // look.
    bool paints_now() const noexcept {
        bool found = std::apply(
            [](const auto&... store) {
                return ((LookedRecord<typename std::remove_cvref_t<decltype(store)>::Particle> && store.size() != 0) ||
                        ...);
            },
            stores_);
        for (const Instance& instance : instances_) {
            each_vector(instance, [&](const auto& records) {
                if constexpr (LookedRecord<typename std::remove_cvref_t<decltype(records)>::value_type>) {
                    found = found || !records.empty();
                }
            });
        }
        return found;
    }

    void read_looks_now(LookBatch& batch) const {
        std::apply([&](const auto&... store) { (store.read_looks(0, store.size(), batch), ...); }, stores_);
        for (const Instance& instance : instances_) {
            each_vector(instance, [&](const auto& records) {
                batch.add_records(records.data(), records.size(), [&](std::size_t) { return instance.spawn_index; });
            });
        }
    }

    // Live records, in the stores and the instances.
    std::size_t live() const noexcept {
        std::size_t total = std::apply([](const auto&... store) { return (std::size_t{0} + ... + store.size()); },
                                       stores_);
        for (const Instance& instance : instances_) {
            each_vector(instance, [&](const auto& records) { total += records.size(); });
        }
        return total;
    }

    const std::vector<Instance>& instance_list() const noexcept { return instances_; }
    const std::tuple<StoreFor<Ds>...>& stores() const noexcept { return stores_; }

private:
    template <class Fn>
    void each_store(Fn&& fn) {
        each_store_of(fn, std::index_sequence_for<Ds...>{});
    }
    template <class Fn, std::size_t... Is>
    void each_store_of(Fn& fn, std::index_sequence<Is...>) {
        (fn(std::get<Is>(stores_), parts_[Is]), ...);
    }

    // A store as the emitters of one instance append to it: every record
    // they spawn is marked as that instance's.
    template <class S>
    struct InstanceRecords {
        S& store;
        std::uint32_t instance;

        void push_back(const typename S::Particle& record) { store.push_back(record, instance); }
    };

    template <std::size_t... Is>
    void settle_each(Instance& instance, const SpawnContext& context, std::index_sequence<Is...>) {
        (settle_one(std::get<Is>(instance.emitters), std::get<Is>(descriptors_), instance, context,
                    std::get<Is>(stores_)),
         ...);
    }

    template <class E, class D, class S>
    static void settle_one(E& emitter, const D& descriptor, const Instance& instance, const SpawnContext& context,
                           S& store) {
        InstanceRecords<S> records{store, instance.spawn_index};
        emitter.settle(descriptor, instance.elapsed, context, records);
    }

    template <class Fn>
    static void each_vector(const Instance& instance, Fn&& fn) {
        std::apply([&](const auto&... emitter) { (emitter.each_vector(fn), ...); }, instance.emitters);
    }

    std::tuple<Ds...> descriptors_;
    std::tuple<StoreFor<Ds>...> stores_;
    std::array<StoreParts, sizeof...(Ds)> parts_;
    std::size_t instance_parts_ = 1;
    std::vector<Instance> instances_;
};

}  // namespace particles::detail
