#pragma once
// ExampleStore: the records of the hand-written example type
// (effect/example_particle.h) in columns, as a ColumnStore keeps a composed
// type's: x, y, vx, vy, inv_lifetime and age, one float column each, in one
// allocation, beside each record's instance.
//
// It offers what every store offers (particle_store.h). integrate() runs
// ExampleParticle::update's three operations in one loop, in its order:
// each record sees the same float operations on the same values as its own
// update(), and the compilers vectorise the loop for baseline x86-64. Records are moved, removed,
// plotted and read in the same places and order as in a RecordStore, so the
// pictures and the records read are those of whole records.

#include <particles/effect/example_particle.h>
#include <particles/effect/vec2.h>
#include <particles/runtime/look_batch.h>
#include <particles/runtime/particle_store.h>
#include <particles/runtime/plot.h>
#include <particles/runtime/read_batch.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace particles::detail {

class ExampleStore {
public:
    using Particle = ExampleParticle;

    explicit ExampleStore(const ExampleParticleType&) noexcept {}

    ExampleStore(const ExampleStore&) = delete;
    ExampleStore& operator=(const ExampleStore&) = delete;
    ExampleStore(ExampleStore&&) noexcept = default;
    ExampleStore& operator=(ExampleStore&&) noexcept = default;
    ~ExampleStore() = default;

    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    void clear() noexcept { size_ = 0; }

    // Appends a record of the instance `instance`.
    void push_back(const Particle& record, std::uint32_t instance = 0) {
        if (size_ == capacity_) {
            reserve(capacity_ == 0 ? 16 : 2 * capacity_);
        }
        column(x_column)[size_] = record.x;
        column(y_column)[size_] = record.y;
        column(vx_column)[size_] = record.vx;
        column(vy_column)[size_] = record.vy;
        column(inv_lifetime_column)[size_] = record.inv_lifetime;
        column(age_column)[size_] = record.age;
        instances_[size_] = instance;
        ++size_;
    }

    // As ColumnStore::extend and write_from: grows the store by n records,
    // whose fields write_from then writes from another example store, in
    // order, to records [at, at + other.size()).
    std::size_t extend(std::size_t n) {
        if (capacity_ - size_ < n) {
            reserve(std::max(size_ + n, 2 * capacity_));
        }
        const std::size_t before = size_;
        size_ += n;
        return before;
    }
    void write_from(std::size_t at, const ExampleStore& other) noexcept {
        const std::size_t n = other.size_;
        for (std::size_t c = 0; c < columns; ++c) {
            std::copy_n(other.column(c), n, column(c) + at);
        }
        std::copy_n(other.instances_.get(), n, instances_.get() + at);
    }

    // Record i as a whole record.
    Particle record(std::size_t i) const noexcept {
        return Particle{column(x_column)[i],
                        column(y_column)[i],
                        column(vx_column)[i],
                        column(vy_column)[i],
                        column(inv_lifetime_column)[i],
                        column(age_column)[i]};
    }

    // One frame of the records [begin, end): age first, then x, then y.
    void integrate(std::size_t begin, std::size_t end, float dt) noexcept {
        float* const age = column(age_column);
        const float* const inv_lifetime = column(inv_lifetime_column);
        float* const x = column(x_column);
        const float* const vx = column(vx_column);
        float* const y = column(y_column);
        const float* const vy = column(vy_column);
        EMBERFX_COLUMNS_APART
        for (std::size_t i = begin; i < end; ++i) {
            age[i] = age[i] + inv_lifetime[i] * dt;
            x[i] = x[i] + vx[i] * dt;
            y[i] = y[i] + vy[i] * dt;
        }
        EMBERFX_COLUMNS_APART_END
    }

    bool alive(std::size_t i) const noexcept { return column(age_column)[i] < 1.0f; }

    // The age of every record: alive(i) is ages()[i] < 1.
    const float* ages() const noexcept { return column(age_column); }

    void move(std::size_t from, std::size_t to) noexcept {
        for (std::size_t c = 0; c < columns; ++c) {
            float* const col = column(c);
            col[to] = col[from];
        }
        instances_[to] = instances_[from];
    }

    void truncate(std::size_t n) noexcept { size_ = n; }

    const std::uint32_t* instance_column() const noexcept { return instances_.get(); }

    // As ColumnStore::remove_instances.
    template <class Drop>
    void remove_instances(Drop&& drop) noexcept {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            if (!drop(instances_[i])) {
                if (kept != i) {
                    move(i, kept);
                }
                ++kept;
            }
        }
        size_ = kept;
    }

    void plot(std::size_t begin, std::size_t end, const Plotter& plotter) const noexcept {
        plotter.columns(column(x_column), column(y_column), begin, end);
    }

    void read(std::size_t begin, std::size_t end, ReadBatch& batch) const {
        const float* const xs = column(x_column) + begin;
        const float* const ys = column(y_column) + begin;
        const float* const ages = column(age_column) + begin;
        const std::uint32_t* const instances = instances_.get() + begin;
        batch.add(
            end - begin, [&](std::size_t k) { return xs[k]; }, [&](std::size_t k) { return ys[k]; },
            [&](std::size_t k) { return ages[k]; }, [&](std::size_t k) { return instances[k]; });
    }

    // The records have no look: each as it reads, in opaque white, one pixel.
    void read_looks(std::size_t begin, std::size_t end, LookBatch& batch) const {
        const float* const xs = column(x_column) + begin;
        const float* const ys = column(y_column) + begin;
        const float* const ages = column(age_column) + begin;
        const std::uint32_t* const instances = instances_.get() + begin;
        batch.add_plain(
            end - begin, [&](std::size_t k) { return xs[k]; }, [&](std::size_t k) { return ys[k]; },
            [&](std::size_t k) { return ages[k]; }, [&](std::size_t k) { return instances[k]; });
    }

    std::size_t bytes() const noexcept { return capacity_ * (columns * sizeof(float) + sizeof(std::uint32_t)); }

private:
    static constexpr std::size_t x_column = 0;
    static constexpr std::size_t y_column = 1;
    static constexpr std::size_t vx_column = 2;
    static constexpr std::size_t vy_column = 3;
    static constexpr std::size_t inv_lifetime_column = 4;
    static constexpr std::size_t age_column = 5;
    static constexpr std::size_t columns = 6;

    float* column(std::size_t c) noexcept { return buffer_.get() + c * capacity_; }
    const float* column(std::size_t c) const noexcept { return buffer_.get() + c * capacity_; }

    void reserve(std::size_t capacity) {
        auto buffer = std::make_unique_for_overwrite<float[]>(capacity * columns);
        for (std::size_t c = 0; c < columns; ++c) {
            std::copy_n(column(c), size_, buffer.get() + c * capacity);
        }
        auto instances = std::make_unique_for_overwrite<std::uint32_t[]>(capacity);
        std::copy_n(instances_.get(), size_, instances.get());
        buffer_ = std::move(buffer);
        instances_ = std::move(instances);
        capacity_ = capacity;
    }

    std::unique_ptr<float[]> buffer_;
    // The instance of every record, for readers; the frame never reads it.
    std::unique_ptr<std::uint32_t[]> instances_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace particles::detail
