#pragma once
// ColumnStore<T>: the records of a composed particle type T, one float column
// per field that differs between particles, in one allocation.
//
// A field differs between particles when make_particle draws it, when some
// data component's step writes it, or when it is a position (the spawn point
// is added to it). Every other field (a Constant parameter, or a field no
// component sets) is the same in every record: it is held once, in
// `constants`, and read from there by the steps. The layout is worked out at
// compile time from the type's data list (ColumnLayout).
//
// One frame of a range is one loop over its records that runs every data
// component's step on each, in data-list order: every record sees the same
// float operations in the same order as its whole-record update, and the
// compilers vectorise the loop for baseline x86-64, four records at a time
// (EMBERFX_COLUMNS_APART, particle_store.h, tells them that the columns do
// not overlap). Beside the columns each record's instance is kept, for
// read(); only spawns and removals touch it.
//
// A type with a look (effect/appearance.h) keeps its look with the constant
// fields, and a table of its paints by life step worked out from it once;
// only a ColourBetween's weight, drawn per particle, has a column.

#include <particles/effect/appearance.h>
#include <particles/effect/particle_data.h>
#include <particles/effect/type_list.h>
#include <particles/runtime/look_batch.h>
#include <particles/runtime/particle_store.h>
#include <particles/runtime/plot.h>
#include <particles/runtime/read_batch.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace particles::detail {

template <class T, class L = typename T::Data>
struct ColumnLayoutImpl;

template <class T, class... Ds>
struct ColumnLayoutImpl<T, TypeList<Ds...>> {
    using Data = TypeList<Ds...>;

    template <class D>
    static constexpr std::array<bool, 2> varies_of() noexcept {
        constexpr std::array<bool, 2> written = written_by<Data, D>;
        constexpr std::array<bool, 2> drawn = T::template drawn<D>;
        constexpr bool position = std::is_same_v<D, PositionData>;
        return {position || written[0] || drawn[0], position || written[1] || drawn[1]};
    }

    // varying[j][k]: whether field k of the j-th data component has a column.
    static constexpr std::array<std::array<bool, 2>, sizeof...(Ds)> varying{varies_of<Ds>()...};

    static constexpr auto columns_of() noexcept {
        std::array<std::array<std::size_t, 2>, sizeof...(Ds)> column{};
        std::size_t next = 0;
        for (std::size_t j = 0; j < sizeof...(Ds); ++j) {
            for (std::size_t k = 0; k < 2; ++k) {
                column[j][k] = varying[j][k] ? next++ : 0;
            }
        }
        return std::pair{column, next};
    }

    // column[j][k]: the column of field k of the j-th data component.
    static constexpr auto column = columns_of().first;
    static constexpr std::size_t columns = columns_of().second;
};

// ColumnLayout<T>: which fields of T's record have a column, and which.
//   sparks (age, inv_lifetime, position, velocity drawn or written;
//   acceleration and drag constant) -> 6 columns
template <class T>
using ColumnLayout = ColumnLayoutImpl<T>;

// The paints of a look, worked out once from the same functions that paint a
// record of it (plot.h's paint_of): by life step, and for a ColourBetween
// the colour by weight and the opacity by life step.
template <class LookT>
class PaintTable {
public:
    explicit PaintTable(const LookT& look) noexcept : blend_(look.blend) {
        for (int k = 0; k < life_steps; ++k) {
            max_size_ = std::max(max_size_, look.size_at(k));
            const auto i = static_cast<std::size_t>(k);
            if constexpr (LookT::mixed) {
                base_[i] = look.base_colour(0, k);  // k as the weight
                opacity_[i] = static_cast<std::uint8_t>(look.opacity_at(k));
                size_[i] = static_cast<std::uint8_t>(look.size_at(k));
            } else {
                const Paint paint{look.colour_at(k, 0), look.size_at(k)};
                paint_read_[i] = paint;
                paint_[i] = look.blend == BlendMode::additive ? brush<BlendMode::additive>(paint)
                                                              : brush<BlendMode::over>(paint);
            }
        }
    }

    BlendMode blend() const noexcept { return blend_; }
    // The largest side of a square over the life steps.
    int max_size() const noexcept { return max_size_; }

    // The paint at life step k with weight w: a Paint for a ColourBetween,
    // otherwise a Brush made for the blend.
    auto at(int k, int w) const noexcept {
        const auto i = static_cast<std::size_t>(k);
        if constexpr (LookT::mixed) {
            return Paint{LookT::faded(base_[static_cast<std::size_t>(w)], opacity_[i]), size_[i]};
        } else {
            return paint_[i];
        }
    }

    // The paint at life step k with weight w, as read_particle_looks hands it over.
    Paint paint_at(int k, int w) const noexcept {
        if constexpr (LookT::mixed) {
            return at(k, w);
        } else {
            return paint_read_[static_cast<std::size_t>(k)];
        }
    }

private:
    std::conditional_t<LookT::mixed, std::array<Rgba8, life_steps>, NoPart> base_{};
    std::conditional_t<LookT::mixed, std::array<std::uint8_t, life_steps>, NoPart> opacity_{};
    std::conditional_t<LookT::mixed, std::array<std::uint8_t, life_steps>, NoPart> size_{};
    std::conditional_t<LookT::mixed, NoPart, std::array<Brush, life_steps>> paint_{};
    std::conditional_t<LookT::mixed, NoPart, std::array<Paint, life_steps>> paint_read_{};
    BlendMode blend_;
    int max_size_ = 1;
};

template <class P>
struct PaintsOf {
    using type = NoPart;
};
template <LookedRecord P>
struct PaintsOf<P> {
    using type = PaintTable<decltype(P::look)>;
};

template <class T>
class ColumnStore {
public:
    using Particle = typename T::Particle;
    using Data = typename T::Data;
    using Layout = ColumnLayout<T>;
    static constexpr std::size_t columns = Layout::columns;

    explicit ColumnStore(const T& type) : constants_(type.constant_fields()), paints_(paints(constants_)) {}

    ColumnStore(const ColumnStore&) = delete;
    ColumnStore& operator=(const ColumnStore&) = delete;
    ColumnStore(ColumnStore&&) noexcept = default;
    ColumnStore& operator=(ColumnStore&&) noexcept = default;
    ~ColumnStore() = default;

    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    void clear() noexcept { size_ = 0; }

    // Appends a record of the instance `instance`.
    void push_back(const Particle& record, std::uint32_t instance = 0) {
        if (size_ == capacity_) {
            reserve(capacity_ == 0 ? 16 : 2 * capacity_);
        }
        store_fields(record, size_, Data{});
        instances_[size_] = instance;
        ++size_;
    }

    // Grows the store by n records, whose fields are then written by
    // write_from, and returns the size before; on an exception (no memory)
    // nothing changes.
    std::size_t extend(std::size_t n) {
        if (capacity_ - size_ < n) {
            reserve(std::max(size_ + n, 2 * capacity_));
        }
        const std::size_t before = size_;
        size_ += n;
        return before;
    }

    // Writes the records of `other`, a store of the same type, in order, to
    // records [at, at + other.size()) (made by extend).
    void write_from(std::size_t at, const ColumnStore& other) noexcept {
        const std::size_t n = other.size_;
        for (std::size_t c = 0; c < columns; ++c) {
            std::copy_n(other.column(c), n, column(c) + at);
        }
        std::copy_n(other.instances_.get(), n, instances_.get() + at);
    }

    // Record i as a whole record.
    Particle record(std::size_t i) const noexcept {
        Particle record = constants_;
        load_fields(record, i, Data{});
        return record;
    }

    void integrate(std::size_t begin, std::size_t end, float dt) noexcept { integrate_steps(begin, end, dt, Data{}); }

    bool alive(std::size_t i) const noexcept { return field<LifetimeData, 0>(i) < 1.0f; }

    // The age of every record: alive(i) is ages()[i] < 1.
    const float* ages() const noexcept {
        constexpr std::size_t j = index_of<Data, LifetimeData>;
        static_assert(Layout::varying[j][0], "the age is written by its step, so it has a column");
        return column(Layout::column[j][0]);
    }

    void move(std::size_t from, std::size_t to) noexcept {
        for (std::size_t c = 0; c < columns; ++c) {
            float* const col = column(c);
            col[to] = col[from];
        }
        instances_[to] = instances_[from];
    }

    void truncate(std::size_t n) noexcept { size_ = n; }

    // The instance of every record: instance_column()[i] is record i's.
    const std::uint32_t* instance_column() const noexcept { return instances_.get(); }

    // Removes every record whose instance s makes drop(s) true, in one pass
    // over the instance column; the others keep their order.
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
        constexpr std::size_t j = index_of<Data, PositionData>;
        const float* const xs = column(Layout::column[j][0]);
        const float* const ys = column(Layout::column[j][1]);
        if constexpr (LookedRecord<Particle>) {
            const float* const ages = column(Layout::column[index_of<Data, LifetimeData>][0]);
            const Paints& paints = paints_;
            if constexpr (decltype(Particle::look)::mixed) {
                const float* const weights = column(Layout::column[index_of<Data, ColourMixData>][0]);
                plotter.paint(
                    begin, end, paints.blend(), paints.max_size(),
                    [xs, ys](std::size_t i) {
                        return Vec2{xs[i], ys[i]};
                    },
                    [ages, weights, &paints](std::size_t i) {
                        return paints.at(life_step(ages[i]), static_cast<int>(weights[i]));
                    });
            } else {
                plotter.paint(
                    begin, end, paints.blend(), paints.max_size(),
                    [xs, ys](std::size_t i) {
                        return Vec2{xs[i], ys[i]};
                    },
                    [ages, &paints](std::size_t i) { return paints.at(life_step(ages[i]), 0); });
            }
        } else {
            plotter.columns(xs, ys, begin, end);
        }
    }

    void read_looks(std::size_t begin, std::size_t end, LookBatch& batch) const {
        constexpr std::size_t j = index_of<Data, PositionData>;
        const float* const xs = column(Layout::column[j][0]);
        const float* const ys = column(Layout::column[j][1]);
        const std::uint32_t* const instances = instances_.get();
        const auto x_of = [&](std::size_t k) { return xs[begin + k]; };
        const auto y_of = [&](std::size_t k) { return ys[begin + k]; };
        const auto age_of = [&](std::size_t k) { return field<LifetimeData, 0>(begin + k); };
        const auto instance_of = [&](std::size_t k) { return instances[begin + k]; };
        if constexpr (LookedRecord<Particle>) {
            batch.add(
                end - begin, x_of, y_of, age_of, instance_of, [&](std::size_t k) { return paint<true>(begin + k); },
                paints_.blend());
        } else {
            batch.add_plain(end - begin, x_of, y_of, age_of, instance_of);
        }
    }

    void read(std::size_t begin, std::size_t end, ReadBatch& batch) const {
        constexpr std::size_t j = index_of<Data, PositionData>;
        const float* const xs = column(Layout::column[j][0]);
        const float* const ys = column(Layout::column[j][1]);
        const std::uint32_t* const instances = instances_.get();
        batch.add(
            end - begin, [&](std::size_t k) { return xs[begin + k]; }, [&](std::size_t k) { return ys[begin + k]; },
            [&](std::size_t k) { return field<LifetimeData, 0>(begin + k); },
            [&](std::size_t k) { return instances[begin + k]; });
    }

    std::size_t bytes() const noexcept { return capacity_ * (columns * sizeof(float) + sizeof(std::uint32_t)); }

private:
    using Paints = typename PaintsOf<Particle>::type;

    static Paints paints(const Particle& constants) noexcept {
        if constexpr (LookedRecord<Particle>) {
            return Paints(constants.look);
        } else {
            return {};
        }
    }

    // The paint of record i, for the plotter (`read` false) or for a reader.
    template <bool read = false>
    auto paint(std::size_t i) const noexcept requires LookedRecord<Particle> {
        const int k = life_step(field<LifetimeData, 0>(i));
        int w = 0;
        if constexpr (decltype(Particle::look)::mixed) {
            w = static_cast<int>(field<ColourMixData, 0>(i));
        }
        if constexpr (read) {
            return paints_.paint_at(k, w);
        } else {
            return paints_.at(k, w);
        }
    }

    // A row of the columns, as the data components' steps see a record.
    struct Row {
        float* const* cols;
        const Particle* constants;
        std::size_t i;

        template <class D>
        friend auto get(const Row& row) noexcept {
            constexpr std::size_t j = index_of<Data, D>;
            constexpr bool vx = Layout::varying[j][0];
            constexpr bool vy = Layout::varying[j][1];
            using A = std::conditional_t<vx, float&, float>;
            using B = std::conditional_t<vy, float&, float>;
            return typename D::template View<A, B>{row.template at<D, 0>(), row.template at<D, 1>()};
        }

        template <class D, std::size_t k>
        decltype(auto) at() const noexcept {
            constexpr std::size_t j = index_of<Data, D>;
            if constexpr (Layout::varying[j][k]) {
                return static_cast<float&>(cols[Layout::column[j][k]][i]);
            } else {
                return static_cast<float>(detail::get<D>(*constants).*(D::fields[k]));
            }
        }
    };

    template <class... Ds>
    void integrate_steps(std::size_t begin, std::size_t end, float dt, TypeList<Ds...>) noexcept {
        std::array<float*, columns> cols{};
        for (std::size_t c = 0; c < columns; ++c) {
            cols[c] = column(c);
        }
        // A local copy: stores into the columns cannot reach it, so the
        // constant fields stay in registers through the loop.
        const Particle constants = constants_;
        float* const* const c = cols.data();
        EMBERFX_COLUMNS_APART
        for (std::size_t i = begin; i < end; ++i) {
            Row row{c, &constants, i};
            (Ds::step(row, dt), ...);
        }
        EMBERFX_COLUMNS_APART_END
    }

    template <class... Ds>
    void store_fields(const Particle& record, std::size_t i, TypeList<Ds...>) noexcept {
        (store_data<Ds>(record, i), ...);
    }
    template <class D>
    void store_data(const Particle& record, std::size_t i) noexcept {
        constexpr std::size_t j = index_of<Data, D>;
        for (std::size_t k = 0; k < 2; ++k) {
            if (Layout::varying[j][k]) {
                column(Layout::column[j][k])[i] = detail::get<D>(record).*(D::fields[k]);
            }
        }
    }

    template <class... Ds>
    void load_fields(Particle& record, std::size_t i, TypeList<Ds...>) const noexcept {
        (load_data<Ds>(record, i), ...);
    }
    template <class D>
    void load_data(Particle& record, std::size_t i) const noexcept {
        constexpr std::size_t j = index_of<Data, D>;
        for (std::size_t k = 0; k < 2; ++k) {
            if (Layout::varying[j][k]) {
                detail::get<D>(record).*(D::fields[k]) = column(Layout::column[j][k])[i];
            }
        }
    }

    template <class D, std::size_t k>
    float field(std::size_t i) const noexcept {
        constexpr std::size_t j = index_of<Data, D>;
        if constexpr (Layout::varying[j][k]) {
            return column(Layout::column[j][k])[i];
        } else {
            return detail::get<D>(constants_).*(D::fields[k]);
        }
    }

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
    Particle constants_;  // the fields without a column; the others are 0
    [[no_unique_address]] Paints paints_;
};

}  // namespace particles::detail
