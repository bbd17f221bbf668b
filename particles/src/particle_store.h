#pragma once
// Particle stores: the records of one emitter slot, kept where their order is
// not observable (no emitter listens to their deaths), so that removal may
// move them freely and a frame may be split between threads.
//
// A store S offers size(), push_back(record), integrate(begin, end, dt) (one
// frame for the records [begin, end)), alive(i), move(from, to) (record
// `from` replaces record `to`), truncate(n), plot(begin, end, plotter) and
// bytes() (its memory). RecordStore keeps whole records of any particle type;
// ColumnStore (column_store.h) keeps a composed type's fields in columns.
//
// advance_range is the particle pass of one range of a store: records are
// advanced a chunk at a time from the back, and every record that died is
// replaced by the last live record of the range, which has already been
// advanced. Split into parts, each part is advanced on its own and the holes
// each leaves at its end are then filled from the end of the store.

#include "plot.h"

#include <algorithm>
#include <cstddef>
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

// The split of a store's records between the parts of a frame, and what each
// part left alive. Parts are whole multiples of 64 records, so that no two
// threads write the same cache line of a column.
class StoreParts {
public:
    // Fewest records for a store to be split at all.
    static constexpr std::size_t split_min = 8192;

    void resize(std::size_t parts) { live_.assign(parts, 0); }

    // Fixes the split for a store of n records.
    void plan(std::size_t n) noexcept {
        n_ = n;
        parts_ = n < split_min ? 1 : std::max<std::size_t>(1, std::min(live_.size(), n / 2048));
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

    // Advances part p (a part beyond the split does nothing).
    template <class S>
    void advance(S& store, std::size_t p, float dt) noexcept {
        if (p < parts_) {
            live_[p] = advance_range(store, begin(p), end(p), dt);
        }
    }

    // After every part: moves live records from the end of the store into the
    // holes that the parts left, and drops what is left over.
    template <class S>
    void close(S& store) noexcept {
        if (parts_ == 1) {
            store.truncate(live_.empty() ? n_ : live_[0]);
            return;
        }
        std::size_t total = 0;
        for (std::size_t p = 0; p < parts_; ++p) {
            total += live_[p];
        }
        // Holes below `total` in ascending order, live records at or above it
        // from the last part backwards: there are as many of each.
        std::size_t hole_part = 0;
        std::size_t hole = begin(0) + live_[0];
        std::size_t source_part = parts_ - 1;
        std::size_t source_end = begin(source_part) + live_[source_part];
        for (;;) {
            while (hole_part < parts_ && hole >= end(hole_part)) {
                ++hole_part;
                hole = hole_part < parts_ ? begin(hole_part) + live_[hole_part] : n_;
            }
            if (hole >= total) {
                break;
            }
            while (source_end <= std::max(begin(source_part), total)) {
                --source_part;
                source_end = begin(source_part) + live_[source_part];
            }
            --source_end;
            store.move(source_end, hole);
            ++hole;
        }
        store.truncate(total);
    }

private:
    std::vector<std::size_t> live_;
    std::size_t n_ = 0;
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
    void push_back(const Particle& record) { records_.push_back(record); }
    void clear() noexcept { records_.clear(); }

    void integrate(std::size_t begin, std::size_t end, float dt) noexcept {
        for (std::size_t i = begin; i < end; ++i) {
            records_[i].update(dt);
        }
    }
    bool alive(std::size_t i) const noexcept { return records_[i].age < 1.0f; }
    void move(std::size_t from, std::size_t to) noexcept { records_[to] = records_[from]; }
    void truncate(std::size_t n) noexcept {
        records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(n), records_.end());
    }

    void plot(std::size_t begin, std::size_t end, const Plotter& plotter) const noexcept {
        plotter.records(records_.data(), begin, end);
    }

    std::size_t bytes() const noexcept { return records_.capacity() * sizeof(Particle); }

    const Particle& record(std::size_t i) const noexcept { return records_[i]; }

private:
    std::vector<Particle> records_;
};

}  // namespace particles::detail
