#pragma once
// ParticleSimulationImpl: the registry of named effects, their live
// instances and the random engine they all share.
//
// The live instances are kept by effect: one EffectPool per registered
// effect holds that effect's instances and all their records, and `order`
// lists the effect of every instance in spawn order. A frame advances every
// record first (on the worker threads when there are any: nothing in that
// phase draws a random number), then settles the instances in spawn order:
// deaths that burst, bursts and emission, so the engine is drawn from
// exactly as instance after instance would draw from it. An exception from
// the settling of an instance (a particle type whose make_particle throws)
// removes that instance; the instances after it settle as usual, and update
// throws InstanceFailure at the end of the frame, after the sweep of the
// instances that ended.
//
// A frame split between threads whose instances are all of countable
// effects (EffectPoolBase::countable) settles on the team too: the advance
// counts the engine outputs each instance's settle will draw, a walk over
// the instances in spawn order (settle_parallel) gives each its first
// output, preparing on the way those whose per-instance values are not
// drawn yet at their place in the sequence, and cuts the spawn order into
// runs of about equal work (chunks). Each chunk settles from a copy of the
// engine moved on to its first output, into staging copies of the stores,
// which are then appended chunk after chunk: every record, store order and
// draw is that of settling one instance after another, and the engine ends
// where that would leave it. One thing differs: an instance that fails
// while its chunk settles (which for the library's own particle types only
// a lack of memory makes happen) ends as it does otherwise, but the draws
// after it were placed beforehand, as if it had drawn all it was counted
// for, where one instance after another would go on from where it stopped.
//
// Every instance has a serial, its number in spawn order since the last
// reset, and a handle, the number of spawns before it since the simulation
// was made, plus one: handle = handles_before + serial + 1, where
// handles_before counts the spawns before the last reset. `serials` holds
// the serials of the live instances in spawn order, beside `order`: while no
// instance has ended since the reset, serials[i] is i. Once one has, a read
// maps each record's serial to its instance's rank through a table by
// serial (from the oldest live one's on), which the read fills in when
// something has changed since the last: a load a particle. Its room is made
// after each change, so that a read allocates nothing; when there is no
// memory for it, the read searches the serials instead.

#include "workers.h"

#include <particles/effect/definition.h>
#include <particles/effect/random_engine.h>
#include <particles/effects.h>
#include <particles/runtime/effect_pool.h>
#include <particles/runtime/frame_plan.h>
#include <particles/runtime/read_batch.h>
#include <particles/simulation.h>

#include <framework/surface.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace particles {

class ParticleSimulationImpl final : public ParticleSimulation {
public:
    // The most threads a simulation runs on.
    static constexpr int max_threads = 256;

    // The registry entry of one effect: its constant definition, and the
    // index of its pool in `pools`, which is its index in `names`.
    struct Descr {
        const void* definition;
        std::size_t pool;
    };

    ParticleSimulationImpl() = default;
    ParticleSimulationImpl(const ParticleSimulationImpl&) = delete;
    ParticleSimulationImpl& operator=(const ParticleSimulationImpl&) = delete;
    // Members go in reverse order: the workers stop first, then the
    // instances go, then the names, then the registry.
    ~ParticleSimulationImpl() override = default;

    // Adds a named effect. Throws std::invalid_argument "duplicate particle
    // system name" when the name is taken, leaving everything unchanged.
    // The definition must outlive the simulation (it lives in static storage).
    template <class... Ds>
    void register_system(const detail::SystemDefinition<Ds...>& definition) {
        if (registry.contains(definition.name)) {
            throw std::invalid_argument("duplicate particle system name");
        }
        register_pool(definition.name, &definition, detail::make_pool<Ds...>(&definition));
    }

    // Adds the effect of an entry compiled by a client (effects.h), after
    // checking its name: std::invalid_argument for an empty name, one with
    // a control byte, or one that is taken; everything is then unchanged.
    void register_entry(const detail::EffectEntry& entry);

    const std::vector<std::string_view>& system_names() const override;
    void spawn(std::string_view name, float x, float y) override;
    void reset() override;
    void update(Seconds dt) override;
    void draw(fw::Surface& surface) const override;
    void set_thread_count(int count) override;
    void read_particles(ParticleReader& reader) const override;
    InstanceHandle spawn_instance(std::string_view name, float x, float y) override;
    void move_instance(InstanceHandle instance, float x, float y) override;
    void stop_instance(InstanceHandle instance) override;
    void remove_instance(InstanceHandle instance) override;
    bool instance_alive(InstanceHandle instance) const override;
    void read_particle_looks(ParticleLookReader& reader) const override;

    std::size_t instance_count() const noexcept { return order.size(); }
    // The records in the stores of every pool.
    std::size_t stored() const noexcept;

    // How the reads map the records' serials to ranks now; fills in the
    // table of ranks when it is stale.
    detail::InstanceRanks instance_ranks() const;

    // The number of catalogue effects, registered first.
    static constexpr std::size_t catalogue_size = 6;

    std::unordered_map<std::string_view, Descr> registry;
    std::vector<std::string_view> names;
    std::vector<std::unique_ptr<detail::EffectPoolBase>> pools;  // one per registered effect
    std::vector<std::uint32_t> order;                            // the pool of every live instance, in spawn order
    std::vector<std::uint32_t> serials;                          // the serial of each, ascending
    std::uint32_t spawned = 0;                                   // serials given since the last reset
    std::uint64_t handles_before = 0;                            // handles given before the last reset
    // The table of ranks: ranks[s - rank_base] for serial s, with room for
    // rank_room serials; filled in by the reads (instance_ranks) while
    // ranks_stale.
    mutable std::unique_ptr<std::uint32_t[]> ranks;
    std::size_t rank_room = 0;
    mutable std::uint32_t rank_base = 0;
    mutable bool ranks_stale = true;
    std::vector<std::size_t> cursors;  // per pool, during a frame's settling
    detail::Engine engine;             // default seed 5489, never reseeded
    int thread_count = 1;
    // The split of the last update's work, which the draw after it follows,
    // and the fewest records that are split (tests split smaller scenes).
    detail::FramePlan plan;
    std::size_t split_min_records = detail::FramePlan::split_min_records;
    std::unique_ptr<detail::Workers> workers;  // none while thread_count is 1
    // A split draw of white pixels alone from this many records on marks the
    // pixels of each part in a surface of the part's own, then lays the marks
    // onto the surface by bands of rows (marked_draw): no two cores then
    // store into the same cache line of the surface while they plot. Below
    // it, and for surfaces of more than marked_max_pixels, the parts share
    // the surface. Measured by the threads/*/frame benchmarks (see
    // FramePlan).
    static constexpr std::size_t marked_draw_min_records = std::size_t{1} << 18;
    static constexpr std::size_t marked_max_pixels = std::size_t{1} << 20;
    std::size_t marked_min_records = marked_draw_min_records;
    // The parts' marks, marks_pixels pixels each, one part's after the
    // other: all zero between draws (the merge clears them).
    mutable std::unique_ptr<fw::Color[]> marks;
    mutable std::size_t marks_pixels = 0;
    mutable std::size_t marks_parts = 0;
    // Checks, for tests, that every instance's settle draws what it was
    // counted for: on the team, that each chunk's engine ends where the next
    // one began (which Debug builds always check), and on one thread each
    // countable instance's settle; counts what does not in
    // settle_mismatches. parallel_settles counts the frames settled on the
    // team.
    bool check_settle = false;
    std::size_t settle_mismatches = 0;
    std::size_t parallel_settles = 0;
    // Chunks a part of the plan's settle is cut into, and the work an
    // instance is counted for beside its draws, in engine outputs.
    static constexpr std::size_t chunks_per_part = 2;
    static constexpr std::uint64_t instance_work = 8;

private:
    // The handle of the instance of serial `serial`.
    InstanceHandle handle_of(std::uint32_t serial) const noexcept {
        return InstanceHandle{handles_before + serial + 1};
    }
    // The index in `order` of the live instance of `instance`; throws
    // std::invalid_argument for an unknown handle and, when `ended_throws`,
    // for an ended instance, which otherwise gives order.size().
    std::size_t live_index(InstanceHandle instance, bool ended_throws = true) const;
    // The serial of a new instance of the named effect at (x, y), added.
    std::uint32_t add_instance(std::string_view name, float x, float y);
    // Takes the instances of `gone` (serials, ascending) out of `order` and
    // `serials`; their pools have already let them go.
    // Settles the instances of order[next] on, in order; an exception from
    // one leaves `next` at it.
    [[gnu::noinline]] void settle_from(std::size_t& next);
    // settle_from, checking each countable instance's draws.
    void settle_checked_from(std::size_t& next);
    // Whether this frame's settle may go to the team: every pool holding an
    // instance is countable.
    bool settle_countable() const noexcept;
    // Settles every instance on the team (see above) in `chunks` chunks,
    // its failures going to `failed`, the first one's message to `failure`
    // and its index in `order` to `first_failed`.
    void settle_parallel(std::size_t chunks, std::string& failure, std::size_t& first_failed);
    // The walk of settle_parallel on the team, in segments of the spawn
    // order (one a part of the plan), each from its own start: true, with
    // the frame's outputs in `total` and each segment's first output in
    // walk_outputs, when every instance's count was known; false when one
    // is to be prepared first (the walk then goes one instance after
    // another, in one segment).
    bool walk_on_team(std::uint64_t& total);
    // The words of a segment's row of walk_counts: a cache line and more
    // apart from the next row's, so that the segments' counts share none.
    std::size_t walk_row() const noexcept { return (pools.size() + 7) / 8 * 8 + 8; }
    // Makes room for the parallel settle's plan of `chunks` chunks, before
    // the advance; false when there is no memory for it.
    bool room_for_settle(std::size_t chunks) noexcept;
    // During the advance, part s of the plan: the instances of each pool in
    // segment s of the spawn order, for walk_on_team.
    void count_segment(std::size_t s) noexcept;
    // The segment of the walk that instance i is in, and the outputs before
    // instance i's settle (settle_begin holds them from its segment's start).
    std::size_t segment_of(std::size_t i) const noexcept;
    std::uint64_t outputs_before(std::size_t i) const noexcept { return settle_begin[i] + walk_outputs[segment_of(i)]; }
    void forget(std::span<const std::uint32_t> gone) noexcept;
    // Marks the table of ranks out of date and, when some instance has ended
    // since the reset, makes room in it for every serial from the oldest live
    // one's to the youngest's (no room, and reads search, if that fails).
    void room_for_ranks() noexcept;
    // The serials of the instances that failed in the last frame, and of
    // those that ended by themselves, reused from frame to frame.
    std::vector<std::uint32_t> failed;
    std::vector<std::uint32_t> ended;

    // The parallel settle's plan: by instance in spawn order, its index in
    // its pool and the outputs before its settle and after it; by chunk, its
    // first instance (chunk_bounds[c], with chunk_bounds[chunks] =
    // order.size()), its engine, its failures and where its engine ended.
    struct ChunkFailures {
        std::exception_ptr first;  // the first one's exception
        std::size_t count = 0;     // its instances marked in settle_failed
    };
    std::vector<std::uint32_t> settle_index;
    std::vector<std::uint64_t> settle_begin;
    std::vector<std::uint64_t> settle_end;
    std::vector<std::size_t> chunk_bounds;
    std::vector<detail::Engine> chunk_engines;
    std::vector<detail::Engine> chunk_starts;  // copies, when checking
    std::vector<std::uint64_t> chunk_ended;
    std::vector<ChunkFailures> chunk_failures;
    std::vector<const std::uint64_t*> pool_draws;
    std::vector<unsigned char> settle_failed;  // by instance, 1 for a failure
    // The walk on the team's, by segment: its instances of each pool, then
    // their first index in the pool (walk_counts[segment * pools + pool]);
    // its outputs, then those before it; whether one was not known. Rows of
    // walk_row() words.
    std::vector<std::size_t> walk_counts;
    std::vector<std::uint64_t> walk_outputs;
    std::vector<unsigned char> walk_unknown;
    std::size_t walk_segments = 1;
    std::vector<std::uint32_t> staging_failed;
    detail::Engine walker;  // the walk's engine, for the instances it prepares

    // Appends a registry entry, its name and its pool; the name is known to
    // be free.
    void register_pool(std::string_view name, const void* definition, std::unique_ptr<detail::EffectPoolBase> pool);
    // Whether the parts' marks are there for `surface` (made on the first
    // draw that wants them, and for every change of its size); false, and
    // the parts share the surface, when there is no memory for them.
    bool room_for_marks(const fw::Surface& surface) const noexcept;
    // The split draw of white pixels through the parts' marks.
    void marked_draw(fw::Surface& surface) const;
};

// The thread count that the environment asks for: EMBERFX_THREADS, or 1 when
// it is not set. Throws std::invalid_argument "EMBERFX_THREADS must be a whole
// number from 1 to 256" for anything else.
int thread_count_from_environment();

// The count that `text` writes (decimal digits alone, 1 to 256), or 0.
int parse_thread_count(std::string_view text) noexcept;

}  // namespace particles
