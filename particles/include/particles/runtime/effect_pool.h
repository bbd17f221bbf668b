#pragma once
// EffectPool<Ds...>: every live instance of one effect, defined by the
// emitter descriptors Ds, and the records of all of them.
//
// The records of each top-level emitter, whose deaths trigger nothing, are
// pooled across the effect's instances in one store (a ColumnStore for a
// composed particle type, an ExampleStore for the hand-written example type,
// a RecordStore for any other hand-written one), so that a
// frame advances them in a few long loops and draws them from two columns.
// The records of the parents of on-death emitters, whose deaths burst in an
// order that the random draws depend on, stay in their instance (emitter.h);
// so do those of a Parent's emitter and of its children that have children,
// whose deaths and lives emit. A Parent's children without children of their
// own each have a store (LeafStores), in the order the tree lists them.
//
// In the settle phase, each instance first draws what is drawn per instance
// (a Random rate, a RandomCount), once, descriptor by descriptor, and only
// then settles its descriptors in order.
//
// A frame of the effect has two phases:
//   1. advance: every record that exists is advanced and the dead of the
//      stores removed, and every instance's elapsed time grows by dt. Nothing
//      here draws a random number, so it may be split into parts that run at
//      once (begin_advance, advance for each part, close);
//   2. settle, instance by instance in spawn order, one after the other: the
//      deaths of the parents, with their bursts, and the emission; or, for
//      an effect whose settles can be counted beforehand, in runs of
//      instances at once, each from its own place in the engine's sequence
//      (see "Settling on several threads" below).
// Every record, random draw and pixel is the one of the per-instance order:
// advancing a record needs nothing but the record; the records a frame
// spawns are only advanced in the next frame, as always; and the parents'
// records are walked back to front exactly as the particle pass walks them.
//
// Instances are known by their serial, their number in the simulation's spawn
// order since the last reset, which their records keep too. An instance may
// be moved, stopped and removed on its own; removing one takes its records
// out of the stores in one pass that keeps the others' order, so that the
// order of a store stays a function of the calls made alone. After the
// settling, sweep() removes the instances that ended by themselves: stopped
// or with every emitter finished, and without a record left. An effect none
// of whose emitters may finish costs nothing there until one of its
// instances is stopped.

#include <particles/effect/random_engine.h>
#include <particles/effect/vec2.h>
#include <particles/runtime/column_store.h>
#include <particles/runtime/emitter.h>
#include <particles/runtime/example_store.h>
#include <particles/runtime/frame_plan.h>
#include <particles/runtime/look_batch.h>
#include <particles/runtime/particle_store.h>
#include <particles/runtime/plot.h>
#include <particles/runtime/read_batch.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <span>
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
struct StoreOfImpl {
    using type = std::conditional_t<ComposedType<T>, ColumnStore<T>, RecordStore<T>>;
};
template <>
struct StoreOfImpl<ExampleParticleType> {
    using type = ExampleStore;
};

// The store of the records of particle type T: columns for a composed type
// and for the example type, whole records for any other.
template <class T>
using StoreOf = typename StoreOfImpl<T>::type;

// The store of the records of the emitter described by D.
template <class D>
using StoreFor = StoreOf<std::remove_cv_t<decltype(D::type)>>;

// The stores of a top-level descriptor D, in order, and how they are made:
// one for D's records, or for a Parent one for each child without children
// (the tree's leaves, in listed order, each subtree whole).
template <class D>
struct LeafStoresImpl {
    using type = TypeList<StoreFor<D>>;
    static std::tuple<StoreFor<D>> make(const D& descriptor) {
        return std::tuple<StoreFor<D>>(StoreFor<D>(descriptor.type));
    }
};

template <class C>
struct ChildLeafStoresImpl {
    using Type = LeafTypeOf<C>;
    using type = TypeList<StoreOf<Type>>;
    static std::tuple<StoreOf<Type>> make(const C& child) {
        return std::tuple<StoreOf<Type>>(StoreOf<Type>(Type(child.type)));
    }
};
template <class E, class... Cs>
struct ChildLeafStoresImpl<Parent<E, Cs...>> {
    using type = Concat<typename ChildLeafStoresImpl<Cs>::type...>;
    static auto make(const Parent<E, Cs...>& parent) {
        return std::apply([](const Cs&... child) { return std::tuple_cat(ChildLeafStoresImpl<Cs>::make(child)...); },
                          parent.children);
    }
};
template <class E, class... Cs>
struct LeafStoresImpl<Parent<E, Cs...>> : ChildLeafStoresImpl<Parent<E, Cs...>> {};

template <class D>
using LeafStores = typename LeafStoresImpl<D>::type;

// Whether the records of the emitter described by D, or of any emitter
// below it, have a look: its `type`'s, and those of its `parent`, its
// `emitter` and its `children` when it has them.
template <class D>
constexpr bool descriptor_has_looks() noexcept;

template <class... Cs>
constexpr bool children_have_looks(const std::tuple<Cs...>*) noexcept {
    return (descriptor_has_looks<Cs>() || ...);
}

template <class D>
constexpr bool descriptor_has_looks() noexcept {
    bool looked = false;
    if constexpr (requires { typename std::remove_cv_t<decltype(D::type)>::Particle; }) {
        looked = LookedRecord<typename std::remove_cv_t<decltype(D::type)>::Particle>;
    }
    if constexpr (requires(const D& d) { d.parent; }) {
        looked = looked || descriptor_has_looks<std::remove_cv_t<decltype(D::parent)>>();
    }
    if constexpr (requires(const D& d) { d.emitter; }) {
        looked = looked || descriptor_has_looks<std::remove_cv_t<decltype(D::emitter)>>();
    }
    if constexpr (requires(const D& d) { d.children; }) {
        looked = looked || children_have_looks(static_cast<const std::remove_cv_t<decltype(D::children)>*>(nullptr));
    }
    return looked;
}

// Whether every particle type of the emitter described by D, and of every
// emitter below it, says how many engine outputs its make_particle draws
// (CountedType): then what the emitter's settle draws is known beforehand.
template <class D>
constexpr bool descriptor_counted() noexcept;

template <class... Cs>
constexpr bool children_counted(const std::tuple<Cs...>*) noexcept {
    return (descriptor_counted<Cs>() && ...);
}

template <class D>
constexpr bool descriptor_counted() noexcept {
    bool counted = true;
    if constexpr (requires { D::type; }) {
        counted = CountedType<std::remove_cv_t<decltype(D::type)>>;
    }
    if constexpr (requires(const D& d) { d.parent; }) {
        counted = counted && descriptor_counted<std::remove_cv_t<decltype(D::parent)>>();
    }
    if constexpr (requires(const D& d) { d.emitter; }) {
        counted = counted && descriptor_counted<std::remove_cv_t<decltype(D::emitter)>>();
    }
    if constexpr (requires(const D& d) { d.children; }) {
        counted = counted && children_counted(static_cast<const std::remove_cv_t<decltype(D::children)>*>(nullptr));
    }
    return counted;
}

// Whether the emitter described by D, or one below it, draws a value per
// instance: a Random rate or a RandomCount.
template <class D>
constexpr bool descriptor_draws_per_instance() noexcept;

template <class... Cs>
constexpr bool children_draw_per_instance(const std::tuple<Cs...>*) noexcept {
    return (descriptor_draws_per_instance<Cs>() || ...);
}

template <class D>
constexpr bool descriptor_draws_per_instance() noexcept {
    bool draws = false;
    if constexpr (requires { D::rate; }) {
        draws = std::is_same_v<std::remove_cv_t<decltype(D::rate)>, Random>;
    }
    if constexpr (requires { D::count; }) {
        draws = draws || std::is_same_v<std::remove_cv_t<decltype(D::count)>, RandomCount>;
    }
    if constexpr (requires(const D& d) { d.parent; }) {
        draws = draws || descriptor_draws_per_instance<std::remove_cv_t<decltype(D::parent)>>();
    }
    if constexpr (requires(const D& d) { d.emitter; }) {
        draws = draws || descriptor_draws_per_instance<std::remove_cv_t<decltype(D::emitter)>>();
    }
    if constexpr (requires(const D& d) { d.children; }) {
        draws = draws ||
                children_draw_per_instance(static_cast<const std::remove_cv_t<decltype(D::children)>*>(nullptr));
    }
    return draws;
}

// An engine as the draws of one instance see it, counting its outputs.
struct CountingEngine {
    using result_type = Engine::result_type;

    Engine& engine;
    std::uint64_t outputs = 0;

    static constexpr result_type min() noexcept { return Engine::min(); }
    static constexpr result_type max() noexcept { return Engine::max(); }
    result_type operator()() noexcept {
        ++outputs;
        return engine();
    }
};

// What draws() holds for an instance whose per-instance values are not drawn
// yet: what it will draw depends on them (see prepare_counted).
inline constexpr std::uint64_t unknown_draws = std::numeric_limits<std::uint64_t>::max();

// The effect-independent face of an EffectPool, for the simulation.
class EffectPoolBase {
public:
    virtual ~EffectPoolBase() = default;

    // A new instance at (x, y), after the others, of serial `serial` (above
    // every serial the pool holds). Draws nothing.
    virtual void add(float x, float y, std::uint32_t serial) = 0;
    // Removes every instance and record.
    virtual void clear() noexcept = 0;
    virtual std::size_t instances() const noexcept = 0;

    // The instance of serial `serial`, which the pool holds: its spawn point
    // becomes (x, y); it stops emitting at its own point.
    virtual void move_to(std::uint32_t serial, float x, float y) noexcept = 0;
    virtual void stop(std::uint32_t serial) noexcept = 0;
    // Removes the instances whose serials are among `serials` (ascending;
    // those of other pools are ignored) with every record of theirs.
    virtual void remove(std::span<const std::uint32_t> serials) noexcept = 0;
    // After the settling: removes the instances that have ended by
    // themselves and appends their serials to `ended`, ascending.
    virtual void sweep(std::vector<std::uint32_t>& ended) = 0;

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
        plain.set_ranks(batch.ranks());
        read(plain);
        plain.flush();
    }

    // -- Settling on several threads -----------------------------------------
    //
    // When every type of the effect is counted (descriptor_counted), the
    // engine outputs each instance's settle will draw are known once the
    // advance is done: the simulation gives each instance its place in the
    // engine's sequence and settles runs of instances ("chunks") at once,
    // each chunk's records going to a staging copy of the stores that is
    // appended, chunk after chunk, to the stores afterwards: the records,
    // draws and order of settling one instance after another.

    // Whether the effect's settles can be counted.
    virtual bool countable() const noexcept = 0;
    // Whether the next advance counts (draws()); only for a countable effect.
    virtual void count_draws(bool on) noexcept = 0;
    // After an advance that counted: for each instance, what its settle will
    // draw, or unknown_draws for one not prepared yet.
    virtual const std::uint64_t* draws() const noexcept = 0;
    // Draws instance k's per-instance values now, if not yet drawn, and
    // returns the outputs that took; draws()[k] is then known.
    virtual std::uint64_t prepare_counted(std::size_t instance, Engine& engine) = 0;
    // Makes room for `chunks` staging copies of the stores (empty).
    virtual void begin_staging(std::size_t chunks) = 0;
    // settle(), its records going to staging copy `chunk`; chunks settle at
    // once, from different threads, each instance in one of them.
    virtual void settle_staged(std::size_t instance, Engine& engine, std::size_t chunk) = 0;
    // After the chunks: makes room in each store for its staging copies'
    // records, after those it holds, in chunk order. A store there is no
    // memory for drops them: the serials of their instances go to `failed`
    // (unordered, maybe repeated) and the exception to `error` (the first
    // one).
    virtual void room_for_staged(std::size_t chunks, std::vector<std::uint32_t>& failed, std::exception_ptr& error) = 0;
    // Then writes staging copy `chunk` into that room and empties it; the
    // chunks at once, from different threads.
    virtual void place_staged(std::size_t chunk) noexcept = 0;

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
                  "every descriptor of an effect must be an EmitterDescrContinuous, an EmitterDescrOnDeath, a Burst or "
                  "a Parent of an EmitterDescrContinuous or a Burst");

public:
    // Every store of the effect: each descriptor's, in order (LeafStores).
    using Stores = Expand<std::tuple, Concat<LeafStores<Ds>...>>;
    static constexpr std::size_t store_count = std::tuple_size_v<Stores>;

    // One live instance: its spawn point, its time, its emitters' state, its
    // serial, and whether it was stopped.
    struct Instance {
        Vec2 origin{};
        Elapsed elapsed;
        std::tuple<EmitterState<Ds>...> emitters;
        std::uint32_t serial = 0;
        bool stopped = false;
        bool prepared = false;  // its per-instance values are drawn
    };

    // Whether an instance that is not stopped may end: some emitter may
    // finish.
    static constexpr bool may_finish = (EmitterState<Ds>::may_finish || ...);

    explicit EffectPool(const std::tuple<Ds...>& descriptors)
        : descriptors_(descriptors),
          stores_(
              std::apply([](const Ds&... d) { return std::tuple_cat(LeafStoresImpl<Ds>::make(d)...); }, descriptors)),
          parts_{} {}

    void add(float x, float y, std::uint32_t serial) override {
        instances_.push_back(Instance{{x, y}, Elapsed{}, {}, serial, false, false});
    }

    void clear() noexcept override {
        instances_.clear();
        stopped_ = 0;
        std::apply([](auto&... store) { (store.clear(), ...); }, stores_);
    }

    void move_to(std::uint32_t serial, float x, float y) noexcept override { find(serial).origin = {x, y}; }

    void stop(std::uint32_t serial) noexcept override {
        Instance& instance = find(serial);
        if (!instance.stopped) {
            instance.stopped = true;
            ++stopped_;
        }
    }

    void remove(std::span<const std::uint32_t> serials) noexcept override {
        const auto gone = [&](const Instance& instance) {
            return std::binary_search(serials.begin(), serials.end(), instance.serial);
        };
        const auto first = std::find_if(instances_.begin(), instances_.end(), gone);
        if (first == instances_.end()) {
            return;
        }
        for (auto k = first; k != instances_.end(); ++k) {
            if (gone(*k)) {
                stopped_ -= k->stopped ? 1 : 0;
            }
        }
        std::erase_if(instances_, gone);
        const std::uint32_t low = serials.front();
        const std::uint32_t high = serials.back();
        std::apply(
            [&](auto&... store) {
                (store.remove_instances([&](std::uint32_t serial) {
                    return serial >= low && serial <= high &&
                           std::binary_search(serials.begin(), serials.end(), serial);
                }),
                 ...);
            },
            stores_);
    }

    void sweep(std::vector<std::uint32_t>& ended) override {
        if constexpr (!may_finish) {
            if (stopped_ == 0) {
                return;
            }
        }
        // The instances that may have ended: nothing more to emit, and no
        // record in their vectors. Those with a record in a store stay.
        candidates_.clear();
        for (const Instance& instance : instances_) {
            if (done_emitting(instance) && vectors_empty(instance)) {
                candidates_.push_back(instance.serial);
            }
        }
        if (candidates_.empty()) {
            return;
        }
        // A mark by serial from the lowest candidate's to the highest's:
        // 1 for a candidate, 2 once a record of it is found.
        const std::uint32_t low = candidates_.front();
        const std::uint32_t high = candidates_.back();
        held_.assign(std::size_t{high} - low + 1, 0);
        for (const std::uint32_t serial : candidates_) {
            held_[serial - low] = 1;
        }
        std::apply([&](const auto&... store) { (mark_held(store.instance_column(), store.size(), low, high), ...); },
                   stores_);
        std::size_t kept = 0;
        for (const std::uint32_t serial : candidates_) {
            if (held_[serial - low] == 1) {
                candidates_[kept++] = serial;
            }
        }
        candidates_.resize(kept);
        if (kept == 0) {
            return;
        }
        std::erase_if(instances_, [&](const Instance& instance) {
            if (!std::binary_search(candidates_.begin(), candidates_.end(), instance.serial)) {
                return false;
            }
            stopped_ -= instance.stopped ? 1 : 0;
            return true;
        });
        room_for(ended, kept);
        ended.insert(ended.end(), candidates_.begin(), candidates_.end());
    }

    std::size_t instances() const noexcept override { return instances_.size(); }

    void begin_advance(const FramePlan& plan) override {
        each_store([&](auto& store, StoreParts& parts) { parts.plan(store.size(), plan); });
        instance_parts_ = plan.parts;
        if (counting_ && draws_.size() < instances_.size()) {
            draws_.resize(std::max(instances_.size(), 2 * draws_.size()));
        }
    }

    void advance(std::size_t part, float dt) noexcept override {
        each_store([&](auto& store, StoreParts& parts) { parts.advance(store, part, dt); });
        if (part < instance_parts_) {
            const std::size_t n = instances_.size();
            const std::size_t begin = share_begin(n, part, instance_parts_);
            const std::size_t end = share_begin(n, part + 1, instance_parts_);
            if constexpr (counted) {
                if (counting_) {
                    // Each instance counted right after its advance, while its
                    // records are at hand.
                    for (std::size_t k = begin; k < end; ++k) {
                        if (k + prefetch_distance < end) {
                            prefetch_vectors(instances_[k + prefetch_distance]);
                        }
                        Instance& instance = instances_[k];
                        advance_instance(instance, dt);
                        draws_[k] = instance.prepared || !per_instance ? instance_draws(instance) : unknown_draws;
                    }
                    return;
                }
            }
            for (std::size_t k = begin; k < end; ++k) {
                if (k + prefetch_distance < end) {
                    prefetch_vectors(instances_[k + prefetch_distance]);
                }
                advance_instance(instances_[k], dt);
            }
        }
    }

    void close() noexcept override {
        each_store([](auto& store, StoreParts& parts) { parts.close(store); });
    }

    void settle(std::size_t k, Engine& engine) override {
        Instance& instance = instances_[k];
        const SpawnContext context{engine, instance.origin.x, instance.origin.y, instance.stopped};
        settle_each(instance, context, stores_, std::index_sequence_for<Ds...>{});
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
            if (k + prefetch_distance < end) {
                prefetch_vectors(instances_[k + prefetch_distance]);
            }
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
                    [&](std::size_t) { return instance.serial; });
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
                batch.add_records(records.data(), records.size(), [&](std::size_t) { return instance.serial; });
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

    static constexpr bool counted = (descriptor_counted<Ds>() && ...);
    // Whether an instance draws values of its own (its prepare draws).
    static constexpr bool per_instance = (descriptor_draws_per_instance<Ds>() || ...);

    bool countable() const noexcept override { return counted; }
    void count_draws(bool on) noexcept override { counting_ = counted && on; }
    const std::uint64_t* draws() const noexcept override { return draws_.data(); }

    std::uint64_t prepare_counted(std::size_t k, Engine& engine) override {
        Instance& instance = instances_[k];
        CountingEngine counter{engine};
        prepare_all(instance, counter, std::index_sequence_for<Ds...>{});
        if constexpr (counted) {
            draws_[k] = instance_draws(instance);
        }
        return counter.outputs;
    }

    void begin_staging(std::size_t chunks) override {
        placed_.resize(store_count * chunks);
        placed_chunks_ = chunks;
        staging_.reserve(chunks);
        while (staging_.size() < chunks) {
            staging_.push_back(make_stores());
        }
    }

    void settle_staged(std::size_t k, Engine& engine, std::size_t chunk) override {
        Instance& instance = instances_[k];
        const SpawnContext context{engine, instance.origin.x, instance.origin.y, instance.stopped};
        settle_each(instance, context, staging_[chunk], std::index_sequence_for<Ds...>{});
    }

    void room_for_staged(std::size_t chunks, std::vector<std::uint32_t>& failed, std::exception_ptr& error) override {
        room_for_each(chunks, failed, error, std::make_index_sequence<store_count>{});
    }

    void place_staged(std::size_t chunk) noexcept override {
        place_each(chunk, std::make_index_sequence<store_count>{});
    }

    const std::vector<Instance>& instance_list() const noexcept { return instances_; }
    const Stores& stores() const noexcept { return stores_; }

private:
    template <class Fn>
    void each_store(Fn&& fn) {
        each_store_of(fn, std::make_index_sequence<store_count>{});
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

    // The first store of the I-th descriptor.
    template <std::size_t I>
    static constexpr std::size_t first_store() noexcept {
        constexpr std::size_t counts[] = {leaf_count<Ds>...};
        std::size_t first = 0;
        for (std::size_t i = 0; i < I; ++i) {
            first += counts[i];
        }
        return first;
    }

    static void advance_instance(Instance& instance, float dt) noexcept {
        instance.elapsed.add(dt);
        std::apply([dt](auto&... emitter) { (emitter.advance(dt), ...); }, instance.emitters);
    }

    // What is drawn per instance, descriptor by descriptor, then each
    // descriptor's update, its records going to `stores`.
    template <std::size_t... Is>
    void settle_each(Instance& instance, const SpawnContext& context, Stores& stores, std::index_sequence<Is...>) {
        prepare_all(instance, context.engine, std::index_sequence<Is...>{});
        (settle_one<Is>(instance, context, stores), ...);
    }

    // What is drawn per instance, once (a second call draws nothing).
    template <class E, std::size_t... Is>
    void prepare_all(Instance& instance, E& engine, std::index_sequence<Is...>) {
        (std::get<Is>(instance.emitters).prepare(std::get<Is>(descriptors_), engine), ...);
        instance.prepared = true;
    }

    // What the instance's settle would draw now (see emitter.h).
    std::uint64_t instance_draws(const Instance& instance) const noexcept {
        return instance_draws_of(instance, std::index_sequence_for<Ds...>{});
    }
    template <std::size_t... Is>
    std::uint64_t instance_draws_of(const Instance& instance, std::index_sequence<Is...>) const noexcept {
        std::uint64_t total = 0;
        ((total = draws_plus(
              total,
              std::get<Is>(instance.emitters).draws(std::get<Is>(descriptors_), instance.elapsed, instance.stopped))),
         ...);
        return total;
    }

    template <std::size_t I>
    void settle_one(Instance& instance, const SpawnContext& context, Stores& stores) {
        constexpr std::size_t first = first_store<I>();
        using D = std::tuple_element_t<I, std::tuple<Ds...>>;
        auto& emitter = std::get<I>(instance.emitters);
        if constexpr (is_parent<D>) {
            auto sinks = sinks_of<first>(instance, stores, std::make_index_sequence<leaf_count<D>>{});
            emitter.settle(std::get<I>(descriptors_), instance.elapsed, context, sinks);
        } else {
            using S = std::tuple_element_t<first, Stores>;
            InstanceRecords<S> records{std::get<first>(stores), instance.serial};
            emitter.settle(std::get<I>(descriptors_), instance.elapsed, context, records);
        }
    }

    // The stores [first, first + n) as the instance's emitters append to them.
    template <std::size_t first, std::size_t... Ks>
    static auto sinks_of(const Instance& instance, Stores& stores, std::index_sequence<Ks...>) {
        return std::tuple<InstanceRecords<std::tuple_element_t<first + Ks, Stores>>...>{
            {std::get<first + Ks>(stores), instance.serial}...};
    }

    // A new, empty set of the effect's stores.
    Stores make_stores() const {
        return std::apply([](const Ds&... d) { return std::tuple_cat(LeafStoresImpl<Ds>::make(d)...); }, descriptors_);
    }

    // Room in each store for its staging copies' records, and where each
    // copy goes (placed_); a store that cannot be extended (extend) is
    // appended to here.
    template <std::size_t... Is>
    void room_for_each(std::size_t chunks, std::vector<std::uint32_t>& failed, std::exception_ptr& error,
                       std::index_sequence<Is...>) {
        (room_for_store<Is>(chunks, failed, error), ...);
    }
    template <std::size_t I>
    void room_for_store(std::size_t chunks, std::vector<std::uint32_t>& failed, std::exception_ptr& error) {
        auto& store = std::get<I>(stores_);
        using S = std::remove_reference_t<decltype(store)>;
        std::size_t* const at = placed_.data() + I * chunks;
        std::size_t staged = 0;
        for (std::size_t c = 0; c < chunks; ++c) {
            at[c] = staged;
            staged += std::get<I>(staging_[c]).size();
        }
        if (staged == 0) {
            return;
        }
        const std::size_t before = store.size();
        try {
            if constexpr (extends<S>) {
                const std::size_t first = store.extend(staged);
                for (std::size_t c = 0; c < chunks; ++c) {
                    at[c] += first;
                }
            } else {
                for (std::size_t c = 0; c < chunks; ++c) {
                    const S& from = std::get<I>(staging_[c]);
                    for (std::size_t i = 0; i < from.size(); ++i) {
                        store.push_back(from.record(i), from.instance_column()[i]);
                    }
                }
                clear_staged<I>(chunks);
            }
        } catch (...) {
            store.truncate(before);
            if (!error) {
                error = std::current_exception();
            }
            for (std::size_t c = 0; c < chunks; ++c) {
                const S& from = std::get<I>(staging_[c]);
                failed.insert(failed.end(), from.instance_column(), from.instance_column() + from.size());
            }
            clear_staged<I>(chunks);
        }
    }

    // Whether S grows by a run of records written afterwards, at once.
    template <class S>
    static constexpr bool extends = requires(S& to, const S& from, std::size_t n) {
        to.extend(n);
        to.write_from(n, from);
    };

    template <std::size_t... Is>
    void place_each(std::size_t chunk, std::index_sequence<Is...>) noexcept {
        (place_store<Is>(chunk), ...);
    }
    template <std::size_t I>
    void place_store(std::size_t chunk) noexcept {
        using S = std::tuple_element_t<I, Stores>;
        if constexpr (extends<S>) {
            auto& staged = std::get<I>(staging_[chunk]);
            if (staged.size() != 0) {
                std::get<I>(stores_).write_from(placed_[I * placed_chunks_ + chunk], staged);
                staged.clear();
            }
        }
    }
    template <std::size_t I>
    void clear_staged(std::size_t chunks) noexcept {
        for (std::size_t c = 0; c < chunks; ++c) {
            std::get<I>(staging_[c]).clear();
        }
    }

    Instance& find(std::uint32_t serial) noexcept {
        return *std::lower_bound(instances_.begin(), instances_.end(), serial,
                                 [](const Instance& instance, std::uint32_t s) { return instance.serial < s; });
    }

    // Whether the instance will emit nothing more at its own point nor from
    // the records it holds in its vectors once they are gone.
    bool done_emitting(const Instance& instance) const noexcept {
        if (instance.stopped) {
            return true;
        }
        if constexpr (may_finish) {
            return all_finished(instance, std::index_sequence_for<Ds...>{});
        } else {
            return false;
        }
    }
    template <std::size_t... Is>
    bool all_finished(const Instance& instance, std::index_sequence<Is...>) const noexcept {
        return (std::get<Is>(instance.emitters).finished(std::get<Is>(descriptors_), instance.elapsed) && ...);
    }

    static bool vectors_empty(const Instance& instance) noexcept {
        bool empty = true;
        each_vector(instance, [&](const auto& records) { empty = empty && records.empty(); });
        return empty;
    }

    // Marks the candidates that hold one of the `n` records of `serials`.
    void mark_held(const std::uint32_t* serials, std::size_t n, std::uint32_t low, std::uint32_t high) noexcept {
        unsigned char* const held = held_.data();
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t serial = serials[i];
            if (serial >= low && serial <= high && held[serial - low] != 0) {
                held[serial - low] = 2;
            }
        }
    }

    static void room_for(std::vector<std::uint32_t>& v, std::size_t more) {
        if (v.capacity() - v.size() < more) {
            v.reserve(std::max(v.size() + more, 2 * v.capacity()));
        }
    }

    // How many instances ahead of the one being advanced or drawn
    // prefetch_vectors is called for.
    static constexpr std::size_t prefetch_distance = 8;

    // Asks for the records of an instance's vectors, the first few cache
    // lines of each (up to 8 lines an instance). Each vector is an
    // allocation of its own, a few cache lines long: a walk over the
    // instances would otherwise wait for each in turn. The addresses are
    // gathered first and asked for here, in the caller: a function that only
    // asks for cache lines changes nothing that GCC sees, and it drops the
    // calls of one that it has not inlined; so this one is always inlined.
    [[gnu::always_inline]] static void prefetch_vectors(const Instance& instance) noexcept {
        std::array<const void*, 8> lines{};
        std::size_t count = 0;
        each_vector(instance, [&](const auto& records) {
            constexpr std::size_t step = std::max<std::size_t>(1, 64 / sizeof(records[0]));
            for (std::size_t i = 0; i < records.size() && count < lines.size(); i += step) {
                lines[count++] = records.data() + i;
            }
        });
        for (std::size_t j = 0; j < count; ++j) {
            __builtin_prefetch(lines[j]);
        }
    }

    template <class Fn>
    static void each_vector(const Instance& instance, Fn&& fn) {
        std::apply([&](const auto&... emitter) { (emitter.each_vector(fn), ...); }, instance.emitters);
    }

    std::tuple<Ds...> descriptors_;
    Stores stores_;
    std::array<StoreParts, store_count> parts_;
    std::size_t instance_parts_ = 1;
    std::vector<Instance> instances_;
    std::size_t stopped_ = 0;  // the stopped instances among them
    // Settling on several threads: whether the advance counts, what each
    // instance will draw, and the stores' staging copies, one per chunk.
    bool counting_ = false;
    std::vector<std::uint64_t> draws_;
    std::vector<Stores> staging_;
    // Where each staging copy's records go: placed_[store * chunks + chunk].
    std::vector<std::size_t> placed_;
    std::size_t placed_chunks_ = 0;
    // sweep()'s scratch: the serials of the instances that may have ended,
    // and a mark by serial of them and of those a store holds a record of.
    std::vector<std::uint32_t> candidates_;
    std::vector<unsigned char> held_;
};

}  // namespace particles::detail
