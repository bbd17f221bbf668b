#pragma once
// Particle stores: the records of one emitter slot, kept where their order is
// not observable (no emitter listens to their deaths), so that removal may
// move them freely and a frame may be split between threads.
//
// A store S offers size(), push_back(record, instance), integrate(begin, end,
// dt) (one frame for the records [begin, end)), alive(i), move(from, to)
// (record `from` replaces record `to`), truncate(n), instance_column(),
// remove_instances(drop) (every record of the instances drop() names, in
// one pass that keeps the others' order), plot(begin, end, plotter),
// read(begin, end, batch), read_looks(begin, end, look_batch) and bytes()
// (its memory). A store that keeps its ages in a column also offers
// ages(), which the removal of the dead reads in blocks. Each record
// keeps the serial of its instance (its number in spawn order since the last
// reset), for read() and removals. RecordStore keeps whole records of any
// particle type; ColumnStore (column_store.h) keeps a composed type's fields
// in columns.
//
// advance_range is the particle pass of one range of a store: records are
// advanced a chunk at a time, and then every record that died, from the last
// to the first, is replaced by the last live record of the range. StoreParts
// splits the pass between threads.

#include <particles/runtime/frame_plan.h>
#include <particles/runtime/look_batch.h>
#include <particles/runtime/plot.h>
#include <particles/runtime/read_batch.h>
#include <particles/runtime/room_for_one.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

// Put before a loop over the records of a store whose body reads and writes
// several of its columns: the columns never overlap, and this says so to the
// compiler, which then vectorises the loop without checking at run time (for
// the five to seven columns of one frame's steps GCC gives up on the checks
// and leaves the loop scalar). It assumes nothing about the arithmetic: each
// record sees the same float operations in the same order.
// Clang also takes it as a request to vectorise and warns where it cannot
// (a build with coverage instrumentation, for one): EMBERFX_COLUMNS_APART_END
// after the loop ends the stretch in which that warning is off.
#if defined(__clang__)
#    define EMBERFX_COLUMNS_APART                                                              \
        _Pragma("clang diagnostic push") _Pragma("clang diagnostic ignored \"-Wpass-failed\"") \
            _Pragma("clang loop vectorize(assume_safety)")
#    define EMBERFX_COLUMNS_APART_END _Pragma("clang diagnostic pop")
#elif defined(__GNUC__)
#    define EMBERFX_COLUMNS_APART _Pragma("GCC ivdep")
#    define EMBERFX_COLUMNS_APART_END
#else
#    define EMBERFX_COLUMNS_APART
#    define EMBERFX_COLUMNS_APART_END
#endif

namespace particles::detail {

// Records advanced at a time. Measured at a million records when each data
// component's step ran over a chunk before the next (so that the chunk's
// columns, 24 KB for six, stayed in the first level cache): 1024 took about
// 0.8 of the time of 512 or 2048.
inline constexpr std::size_t chunk_records = 1024;

// Records tested for deaths at a time where a store keeps its ages in a
// column: a block whose ages are all below 1 is passed over after one test
// of four ages at a time, and in a block with a death only the dead are
// visited, from the last to the first, by a mask of them.
inline constexpr std::size_t death_block = 16;

// The ages of a block, four at a time, with the vector extension of GCC and
// Clang: four comparisons an instruction with SSE2 on x86-64 (the compilers
// do not vectorise these reductions once they are unrolled into their
// caller), SIMD128 in WebAssembly where it is enabled, four scalar
// comparisons elsewhere. A NaN is not below 1, as for alive().
struct AgeBlock {
    using Floats = float __attribute__((vector_size(16)));
    using Masks = std::int32_t __attribute__((vector_size(16)));
    static_assert(death_block == 4 * sizeof(Floats) / sizeof(float));

    const float* ages;

    // Lanes of -1 for the ages of the k-th four that are below 1, 0 for the
    // others.
    Masks below_one(std::size_t k) const noexcept {
        Floats four{};
        std::memcpy(&four, ages + 4 * k, sizeof four);
        return four < Floats{1.0f, 1.0f, 1.0f, 1.0f};
    }

    // Whether every age is below 1.
    bool all_alive() const noexcept {
        const Masks below = below_one(0) & below_one(1) & below_one(2) & below_one(3);
        std::uint64_t halves[2]{};
        std::memcpy(&halves, &below, sizeof halves);
        return (halves[0] & halves[1]) == ~std::uint64_t{0};
    }

    // Bit k set when the k-th age is not below 1.
    std::uint32_t dead() const noexcept {
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const Masks lanes = ~below_one(k) & Masks{1, 2, 4, 8};
            bits |= static_cast<std::uint32_t>(lanes[0] | lanes[1] | lanes[2] | lanes[3]) << (4 * k);
        }
        return bits;
    }
};

// Removes the dead among the records [lo, hi), which have just been
// advanced, from the last to the first: each dead record is replaced by the
// last live record before live_end (already advanced), and live_end moves
// down by one. The records from hi to live_end are live.
template <class S>
void remove_dead_range(S& store, std::size_t lo, std::size_t hi, std::size_t& live_end) noexcept {
    const auto walk = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = to; i-- > from;) {
            if (!store.alive(i)) {
                --live_end;
                if (i != live_end) {
                    store.move(live_end, i);
                }
            }
        }
    };
    if constexpr (requires { store.ages(); }) {
        // A move writes only the dead record it fills, from a live one above
        // it: the ages below it, in its block and the blocks below, stay
        // those that were tested.
        const float* const ages = store.ages();
        std::size_t top = hi;
        while (top - lo >= death_block) {
            const std::size_t bottom = top - death_block;
            const AgeBlock block{ages + bottom};
            if (!block.all_alive()) {
                for (std::uint32_t dead = block.dead(); dead != 0;) {
                    const auto k = static_cast<std::size_t>(std::bit_width(dead)) - 1;
                    dead &= ~(std::uint32_t{1} << k);
                    const std::size_t i = bottom + k;
                    --live_end;
                    if (i != live_end) {
                        store.move(live_end, i);
                    }
                }
            }
            top = bottom;
        }
        walk(lo, top);
    } else {
        walk(lo, hi);
    }
}

// Advances the records [begin, end) of `store` and removes the dead; the live
// ones are then [begin, begin + result). The records are advanced a chunk at
// a time from the first on, so that each column is read as one forward
// stream, and the dead are removed after the whole range, which is at most
// a segment (or a store too small to be cut) and still in the second level
// cache: a dead record is replaced by a record that has been advanced
// whichever way the chunks are walked, so the records and their order are
// those of any walk.
template <class S>
std::size_t advance_range(S& store, std::size_t begin, std::size_t end, float dt) noexcept {
    for (std::size_t lo = begin; lo < end; lo += chunk_records) {
        store.integrate(lo, std::min(lo + chunk_records, end), dt);
    }
    std::size_t live_end = end;
    remove_dead_range(store, begin, end, live_end);
    return live_end - begin;
}

// The split of a store's records between the parts of a frame.
//
// A store's order after a frame is what readers see, so it must not depend on
// how many threads share the work. It depends on the store's size alone: a
// store of fewer than FramePlan::segmented_min_records records is one
// segment; a larger one is cut into segments of `segment` records. Each
// segment is advanced by advance_range on its own, and close() then fills the
// holes each leaves at its end with live records from the end of the store.
// The parts of a frame are runs of whole segments, one for each of the plan's
// parts, and every split of the same store gives the same records in the
// same places.
class StoreParts {
public:
    StoreParts() noexcept = default;
    // Segments of another size (a whole multiple of 64), for tests.
    explicit StoreParts(std::size_t segment) noexcept : segment_(segment) {}

    // Fixes the segments of a store of n records and the parts of `plan`
    // they are shared in.
    void plan(std::size_t n, const FramePlan& plan) {
        n_ = n;
        segments_ = n < FramePlan::segmented_min_records ? 1 : (n + segment_ - 1) / segment_;
        if (live_.size() < segments_) {
            live_.resize(std::max(segments_, 2 * live_.size()));
        }
        parts_ = std::min(plan.parts, segments_);
    }

    std::size_t segments() const noexcept { return segments_; }
    std::size_t parts() const noexcept { return parts_; }

    // Records [begin(s), end(s)) are segment s's.
    std::size_t begin(std::size_t s) const noexcept { return segments_ == 1 ? 0 : std::min(n_, s * segment_); }
    std::size_t end(std::size_t s) const noexcept { return s + 1 >= segments_ ? n_ : begin(s + 1); }

    // Advances the segments of part p (a part beyond the split does nothing).
    template <class S>
    void advance(S& store, std::size_t p, float dt) noexcept {
        if (p >= parts_) {
            return;
        }
        const std::size_t last = segments_ * (p + 1) / parts_;
        for (std::size_t s = segments_ * p / parts_; s < last; ++s) {
            live_[s] = advance_range(store, begin(s), end(s), dt);
        }
    }

    // After every part: moves live records from the end of the store into the
    // holes that the segments left, and drops what is left over.
    template <class S>
    void close(S& store) noexcept {
        if (segments_ == 1) {
            store.truncate(live_[0]);
            return;
        }
        std::size_t total = 0;
        for (std::size_t s = 0; s < segments_; ++s) {
            total += live_[s];
        }
        // Holes below `total` in ascending order, live records at or above it
        // from the last segment backwards: there are as many of each.
        std::size_t hole_segment = 0;
        std::size_t hole = begin(0) + live_[0];
        std::size_t source_segment = segments_ - 1;
        std::size_t source_end = begin(source_segment) + live_[source_segment];
        for (;;) {
            while (hole_segment < segments_ && hole >= end(hole_segment)) {
                ++hole_segment;
                hole = hole_segment < segments_ ? begin(hole_segment) + live_[hole_segment] : n_;
            }
            if (hole >= total) {
                break;
            }
            while (source_end <= std::max(begin(source_segment), total)) {
                --source_segment;
                source_end = begin(source_segment) + live_[source_segment];
            }
            --source_end;
            store.move(source_end, hole);
            ++hole;
        }
        store.truncate(total);
    }

private:
    std::vector<std::size_t> live_;  // per segment, what advance_range left alive
    std::size_t segment_ = FramePlan::segment_records;
    std::size_t n_ = 0;
    std::size_t segments_ = 1;
    std::size_t parts_ = 1;
};

// Whole records of a particle type, in one vector.
template <class T>
class RecordStore {
public:
    using Particle = typename T::Particle;

    explicit RecordStore(const T&) {}

    std::size_t size() const noexcept { return records_.size(); }
    std::size_t capacity() const noexcept { return records_.capacity(); }
    void push_back(const Particle& record, std::uint32_t instance = 0) {
        room_for_one(instances_);
        records_.push_back(record);
        instances_.push_back(instance);
    }
    void clear() noexcept {
        records_.clear();
        instances_.clear();
    }
    // As ColumnStore::extend and write_from, for records that can be made
    // empty first.
    std::size_t extend(std::size_t n) requires std::is_default_constructible_v<Particle> {
        const std::size_t before = records_.size();
        records_.resize(before + n);
        try {
            instances_.resize(before + n);
        } catch (...) {
            truncate(before);
            throw;
        }
        return before;
    }
    void write_from(std::size_t at, const RecordStore& other) noexcept {
        std::copy(other.records_.begin(), other.records_.end(), records_.begin() + static_cast<std::ptrdiff_t>(at));
        std::copy(other.instances_.begin(), other.instances_.end(),
                  instances_.begin() + static_cast<std::ptrdiff_t>(at));
    }

    void integrate(std::size_t begin, std::size_t end, float dt) noexcept {
        for (std::size_t i = begin; i < end; ++i) {
            records_[i].update(dt);
        }
    }
    bool alive(std::size_t i) const noexcept { return records_[i].age < 1.0f; }
    void move(std::size_t from, std::size_t to) noexcept {
        records_[to] = records_[from];
        instances_[to] = instances_[from];
    }
    void truncate(std::size_t n) noexcept {
        records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(n), records_.end());
        instances_.erase(instances_.begin() + static_cast<std::ptrdiff_t>(n), instances_.end());
    }

    const std::uint32_t* instance_column() const noexcept { return instances_.data(); }

    // As ColumnStore::remove_instances.
    template <class Drop>
    void remove_instances(Drop&& drop) noexcept {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < records_.size(); ++i) {
            if (!drop(instances_[i])) {
                if (kept != i) {
                    move(i, kept);
                }
                ++kept;
            }
        }
        truncate(kept);
    }

    void plot(std::size_t begin, std::size_t end, const Plotter& plotter) const noexcept {
        plotter.records(records_.data(), begin, end);
    }

    void read(std::size_t begin, std::size_t end, ReadBatch& batch) const {
        const Particle* const records = records_.data() + begin;
        const std::uint32_t* const instances = instances_.data() + begin;
        batch.add(
            end - begin, [&](std::size_t k) { return records[k].position().x; },
            [&](std::size_t k) { return records[k].position().y; }, [&](std::size_t k) { return records[k].age; },
            [&](std::size_t k) { return instances[k]; });
    }

    void read_looks(std::size_t begin, std::size_t end, LookBatch& batch) const {
        const std::uint32_t* const instances = instances_.data() + begin;
        batch.add_records(records_.data() + begin, end - begin, [&](std::size_t k) { return instances[k]; });
    }

    std::size_t bytes() const noexcept {
        return records_.capacity() * sizeof(Particle) + instances_.capacity() * sizeof(std::uint32_t);
    }

    const Particle& record(std::size_t i) const noexcept { return records_[i]; }

private:
    std::vector<Particle> records_;
    std::vector<std::uint32_t> instances_;
};

}  // namespace particles::detail
