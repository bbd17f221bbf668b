#pragma once
// The record of one particle, assembled from data components.
//
// A data component is a plain struct of two floats with a static
// step(record, dt) that advances it (and whatever else of the record it
// touches) by one frame, and a declaration of what that step touches:
//   - Touches: the other data components its step writes, which must be in
//     every record that holds it (the components' data lists follow from it);
//   - self_written: which of its own two fields its step writes.
// ParticleData<TypeList<Ds...>> derives from every Ds in order, so the record
// is the components' fields one after another, and update(dt) runs the steps
// in the same order, each seeing what the ones before it wrote.
//
// A step reads and writes through get<D>(record) alone, so the same step also
// advances a row of column storage (column_store.h), whose get yields a view
// of references into the columns and values of the fields held once.

#include <particles/effect/type_list.h>
#include <particles/effect/vec2.h>

#include <array>

namespace particles::detail {

template <class L>
struct ParticleData;

// get<D>(record): the record's D part, for reading and writing.
template <class D, class... Ds>
constexpr D& get(ParticleData<TypeList<Ds...>>& record) noexcept {
    static_assert(contains<TypeList<Ds...>, D>, "get: the particle record has no such data component");
    return record;
}
template <class D, class... Ds>
constexpr const D& get(const ParticleData<TypeList<Ds...>>& record) noexcept {
    static_assert(contains<TypeList<Ds...>, D>, "get: the particle record has no such data component");
    return record;
}

// The shape of a data component seen through a column row: each field is a
// float& into its column, or a float for a field held once.
template <class A, class B>
struct AxesView {
    A x;
    B y;
};

// How far the particle is through its life: dead once age is no longer < 1.
struct LifetimeData {
    float age;
    float inv_lifetime;  // 1 / lifetime in seconds

    using Touches = TypeList<>;
    static constexpr std::array<bool, 2> self_written{true, false};
    static constexpr std::array<float LifetimeData::*, 2> fields{&LifetimeData::age, &LifetimeData::inv_lifetime};
    template <class A, class B>
    struct View {
        A age;
        B inv_lifetime;
    };

    template <class R>
    static constexpr void step(R& record, float dt) noexcept {
        auto&& life = get<LifetimeData>(record);
        life.age = life.age + life.inv_lifetime * dt;
    }
};

// Position in surface pixels. Its step does nothing.
struct PositionData {
    float x;
    float y;

    using Touches = TypeList<>;
    static constexpr std::array<bool, 2> self_written{false, false};
    static constexpr std::array<float PositionData::*, 2> fields{&PositionData::x, &PositionData::y};
    template <class A, class B>
    using View = AxesView<A, B>;

    template <class R>
    static constexpr void step(R&, float) noexcept {}
};

// Pixels per second; moves the position.
struct VelocityData {
    float x;
    float y;

    using Touches = TypeList<PositionData>;
    static constexpr std::array<bool, 2> self_written{false, false};
    static constexpr std::array<float VelocityData::*, 2> fields{&VelocityData::x, &VelocityData::y};
    template <class A, class B>
    using View = AxesView<A, B>;

    template <class R>
    static constexpr void step(R& record, float dt) noexcept {
        const auto& velocity = get<VelocityData>(record);
        auto&& position = get<PositionData>(record);
        position.x = position.x + velocity.x * dt;
        position.y = position.y + velocity.y * dt;
    }
};

// Pixels per second squared; changes the velocity.
struct AccelerationData {
    float x;
    float y;

    using Touches = TypeList<VelocityData>;
    static constexpr std::array<bool, 2> self_written{false, false};
    static constexpr std::array<float AccelerationData::*, 2> fields{&AccelerationData::x, &AccelerationData::y};
    template <class A, class B>
    using View = AxesView<A, B>;

    template <class R>
    static constexpr void step(R& record, float dt) noexcept {
        const auto& acceleration = get<AccelerationData>(record);
        auto&& velocity = get<VelocityData>(record);
        velocity.x = velocity.x + acceleration.x * dt;
        velocity.y = velocity.y + acceleration.y * dt;
    }
};

// 1 per second; scales the velocity by 1 - drag * dt, never below 0.
struct DragData {
    float x;
    float y;

    using Touches = TypeList<VelocityData>;
    static constexpr std::array<bool, 2> self_written{false, false};
    static constexpr std::array<float DragData::*, 2> fields{&DragData::x, &DragData::y};
    template <class A, class B>
    using View = AxesView<A, B>;

    template <class R>
    static constexpr void step(R& record, float dt) noexcept {
        const auto& drag = get<DragData>(record);
        auto&& velocity = get<VelocityData>(record);
        velocity.x = velocity.x * factor(drag.x, dt);
        velocity.y = velocity.y * factor(drag.y, dt);
    }

private:
    // A factor that is not positive (or not a number) stops the axis.
    static constexpr float factor(float drag, float dt) noexcept {
        const float f = 1.0f - dt * drag;
        return f > 0.0f ? f : 0.0f;
    }
};

// An error in this struct means DataClosure was given a type that is not a
// data component (it names no Touches list).
template <class D>
struct DataClosureImpl {
    template <class... Ts>
    static auto touched(TypeList<Ts...>) -> MergeAll<typename DataClosureImpl<Ts>::type...>;
    using type = Merge<TypeList<D>, decltype(touched(typename D::Touches{}))>;
};

// DataClosure<D>: D, then every data component its step touches, and what
// their steps touch in turn, each once, in the order first reached.
//   DataClosure<AccelerationData> -> TypeList<AccelerationData, VelocityData, PositionData>
template <class D>
using DataClosure = typename DataClosureImpl<D>::type;

// Whether some step of the list writes field k of D: its own step, or the step
// of another data component of the list that touches D.
template <class L, class D>
struct WrittenByImpl;
template <class... Ds, class D>
struct WrittenByImpl<TypeList<Ds...>, D> {
    static constexpr bool touched = (contains<typename Ds::Touches, D> || ...);
    static constexpr std::array<bool, 2> value{touched || D::self_written[0], touched || D::self_written[1]};
};

// written_by<L, D>: for each field of D, whether a step of L writes it.
//   written_by<TypeList<LifetimeData, PositionData, VelocityData>, PositionData> -> {true, true}
template <class L, class D>
inline constexpr std::array<bool, 2> written_by = WrittenByImpl<L, D>::value;

// An error on this line means ParticleData was given something other than a
// TypeList of data components.
template <class L>
struct ParticleData {
    static_assert(is_type_list<L>, "ParticleData: the argument must be a TypeList of data components");
};

template <class... Ds>
struct ParticleData<TypeList<Ds...>> : Ds... {
    static_assert(is_unique<TypeList<Ds...>>, "ParticleData: a data component may occur only once in the list");

    using Data = TypeList<Ds...>;

    // One frame: every data component's step, in list order.
    constexpr void update(float dt) noexcept { (Ds::step(*this, dt), ...); }

    constexpr Vec2 position() const noexcept requires contains<Data, PositionData> {
        const PositionData& p = *this;
        return {p.x, p.y};
    }

    template <class D>
    constexpr D& get() noexcept {
        return detail::get<D>(*this);
    }
    template <class D>
    constexpr const D& get() const noexcept {
        return detail::get<D>(*this);
    }
};

}  // namespace particles::detail
