#pragma once
// The record of one particle, assembled from data components.
//
// A data component is a plain struct of floats with a static step(record, dt)
// that advances it (and whatever else of the record it touches) by one frame.
// ParticleData<TypeList<Ds...>> derives from every Ds in order, so the record
// is the components' fields one after another, and update(dt) runs the steps
// in the same order, each seeing what the ones before it wrote.

#include "type_list.h"
#include "vec2.h"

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

// How far the particle is through its life: dead once age is no longer < 1.
struct LifetimeData {
    float age;
    float inv_lifetime;  // 1 / lifetime in seconds

    template <class R>
    static constexpr void step(R& record, float dt) noexcept {
        LifetimeData& life = get<LifetimeData>(record);
        life.age = life.age + life.inv_lifetime * dt;
    }
};

// Position in surface pixels.
struct PositionData {
    float x;
    float y;

    template <class R>
    static constexpr void step(R&, float) noexcept {}
};

// Pixels per second; moves the position.
struct VelocityData {
    float x;
    float y;

    template <class R>
    static constexpr void step(R& record, float dt) noexcept {
        const VelocityData& velocity = get<VelocityData>(record);
        PositionData& position = get<PositionData>(record);
        position.x = position.x + velocity.x * dt;
        position.y = position.y + velocity.y * dt;
    }
};

// Pixels per second squared; changes the velocity.
struct AccelerationData {
    float x;
    float y;

    template <class R>
    static constexpr void step(R& record, float dt) noexcept {
        const AccelerationData& acceleration = get<AccelerationData>(record);
        VelocityData& velocity = get<VelocityData>(record);
        velocity.x = velocity.x + acceleration.x * dt;
        velocity.y = velocity.y + acceleration.y * dt;
    }
};

// 1 per second; scales the velocity by 1 - drag * dt, never below 0.
struct DragData {
    float x;
    float y;

    template <class R>
    static constexpr void step(R& record, float dt) noexcept {
        const DragData& drag = get<DragData>(record);
        VelocityData& velocity = get<VelocityData>(record);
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

    constexpr Vec2 position() const noexcept
        requires contains<Data, PositionData>
    {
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
