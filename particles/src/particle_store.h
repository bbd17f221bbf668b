#pragma once
// Particle stores: the records of one emitter slot, kept where their order is
// not observable (no emitter listens to their deaths), so that removal may
// move them freely and a frame may be split between threads.
//
// A store S offers size(), push_back(record, instance), integrate(begin, end,
// dt) (one frame for the records [begin, end)), alive(i), move(from, to)
// (record `from` replaces record `to`), truncate(n), plot(begin, end,
// plotter), read(begin, end, batch) and bytes() (its memory). Each record
// keeps the index of its instance in spawn order, for read(). RecordStore keeps whole records of any particle type;
// ColumnStore (column_store.h) keeps a composed type's fields in columns.
//
// advance_range is the particle pass of one range of a store: records are
// advanced a chunk at a time from the back, and every record that died is
// replaced by the last live record of the range, which has already been
// advanced. StoreParts splits the pass between threads with the same result.

#include "plot.h"
#include "read_batch.h"
#include "room_for_one.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace particles::detail {

// Records advanced at a time: the columns of one chunk (24 KB for six
// columns) stay in the first level cache while each data component's step
// runs over them. Measured at a million records: 1024 took about 0.8 of the
// time of 512 or 2048.
inline constexpr std::size_t chunk_records = 1024;

// Advances the records [begin, end) of `store` and removes the dead; the live
// ones are then [begin, begin + result).
template <class S>
std::size_t advance_range(S& store, std::size_t begin, std::size_t end, float dt) noexcept {
    std::size_t live_end = end;
    std::size_t hi = end;
    while (hi > begin) {
        const std::size_t lo = hi - begin > chunk_records ? hi - chunk_records : begin;
        store.integrate(lo, hi, dt);
        for (std::size_t i = hi; i-- > lo;) {
            if (!store.alive(i)) {
                --live_end;
                if (i != live_end) {
                    store.move(live_end, i);
                }
            }
        }
        hi = lo;
    }
    return live_end - begin;
}

// The split of a store's records between the parts of a frame. Parts are
// whole multiples of 64 records, so that no two threads write the same cache
// line of a column.
//
// The store's order after a frame is the same however it was split: that of
// advance_range over the whole store, which readers see. A store of one part
// is advanced by advance_range itself. Otherwise a frame has four steps:
//   1. advance(p) for every part, at once: each part advances its records and
//      marks its dead in a bitmap, a bit a record;
//   2. count(), on one thread: the marks are counted, word by word;
//   3. fill(p) for every part, at once: each part fills its holes below the
//      new end with the records advance_range would have put there;
//   4. close(): the store is cut to the live records.
// advance_range walks the records from the top and fills the k-th hole from
// the top with the record then at n - k, the last live one. That record is
// the one first placed at n - k, unless n - k was itself the j-th hole (j <
// k, so it lies above): then it is the record that filled that hole, the one
// first at n - j, and so on upwards until a position that did not die. Each
// hole below the new end thus finds its record by itself, from the counts;
// the records it takes lie at or above the new end and are only read, so the
// parts may fill their holes at once.
class StoreParts {
public:
    // Fewest records for a store to be split at all.
    static constexpr std::size_t split_min = 8192;

    void resize(std::size_t parts) { max_parts_ = parts; }

    // Fixes the split for a store of n records, and makes room for the marks.
    void plan(std::size_t n) {
        n_ = n;
        parts_ = n < split_min ? 1 : std::max<std::size_t>(1, std::min(max_parts_, n / 2048));
        if (parts_ > 1 && dead_.size() < words(n)) {
            const std::size_t size = std::max(words(n), 2 * dead_.size());
            below_.resize(size);
            dead_.resize(size);
        }
    }

    std::size_t parts() const noexcept { return parts_; }

    // Records [begin(p), begin(p + 1)) are part p's.
    std::size_t begin(std::size_t p) const noexcept {
        if (p >= parts_) {
            return n_;
        }
        return std::min(n_, (n_ / parts_ / 64) * 64 * p);
    }
    std::size_t end(std::size_t p) const noexcept { return p + 1 >= parts_ ? n_ : begin(p + 1); }

    // Step 1 for part p (a part beyond the split does nothing).
    template <class S>
    void advance(S& store, std::size_t p, float dt) noexcept {
        if (p >= parts_) {
            return;
        }
        if (parts_ == 1) {
            live_ = advance_range(store, 0, n_, dt);
            return;
        }
        const std::size_t first = begin(p);
        const std::size_t last = end(p);
        std::fill(dead_.begin() + static_cast<std::ptrdiff_t>(first / 64),
                  dead_.begin() + static_cast<std::ptrdiff_t>(words(last)), std::uint64_t{0});
        std::size_t hi = last;
        while (hi > first) {
            const std::size_t lo = hi - first > chunk_records ? hi - chunk_records : first;
            store.integrate(lo, hi, dt);
            for (std::size_t i = lo; i < hi; ++i) {
                if (!store.alive(i)) {
                    dead_[i / 64] |= std::uint64_t{1} << (i % 64);
                }
            }
            hi = lo;
        }
    }

    // Step 2.
    void count() noexcept {
        if (parts_ == 1) {
            return;
        }
        std::size_t below = 0;
        for (std::size_t w = 0; w < words(n_); ++w) {
            below_[w] = below;
            below += static_cast<std::size_t>(std::popcount(dead_[w]));
        }
        dead_count_ = below;
        live_ = n_ - below;
    }

    // Step 3 for part p.
    template <class S>
    void fill(S& store, std::size_t p) const noexcept {
        if (parts_ == 1 || p >= parts_) {
            return;
        }
        const std::size_t first = begin(p);
        const std::size_t last = std::min(end(p), live_);
        for (std::size_t w = first / 64; w * 64 < last; ++w) {
            for (std::uint64_t bits = dead_[w]; bits != 0; bits &= bits - 1) {
                const std::size_t hole = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                if (hole >= last) {
                    break;
                }
                std::size_t from = n_ - from_top(hole);
                while (dead(from)) {
                    from = n_ - from_top(from);
                }
                store.move(from, hole);
            }
        }
    }

    // Step 4.
    template <class S>
    void close(S& store) noexcept {
        store.truncate(live_);
    }

private:
    static constexpr std::size_t words(std::size_t n) noexcept { return (n + 63) / 64; }

    bool dead(std::size_t i) const noexcept { return ((dead_[i / 64] >> (i % 64)) & 1u) != 0; }

    // For a dead record i: how many dead records lie at or above it, so that
    // it is the hole advance_range fills k-th.
    std::size_t from_top(std::size_t i) const noexcept {
        const std::uint64_t lower = dead_[i / 64] & ((std::uint64_t{1} << (i % 64)) - 1);
        return dead_count_ - below_[i / 64] - static_cast<std::size_t>(std::popcount(lower));
    }

    std::vector<std::uint64_t> dead_;  // bit i % 64 of word i / 64: record i died this frame
    std::vector<std::size_t> below_;   // per word: the dead records in the words before it
    std::size_t dead_count_ = 0;
    std::size_t max_parts_ = 1;
    std::size_t n_ = 0;
    std::size_t parts_ = 1;
    std::size_t live_ = 0;  // the records left alive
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

    std::size_t bytes() const noexcept {
        return records_.capacity() * sizeof(Particle) + instances_.capacity() * sizeof(std::uint32_t);
    }

    const Particle& record(std::size_t i) const noexcept { return records_[i]; }

private:
    std::vector<Particle> records_;
    std::vector<std::uint32_t> instances_;
};

}  // namespace particles::detail
