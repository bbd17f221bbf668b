#pragma once
// A particle type written by hand rather than composed from components: its
// own parameters, record, construction and per-frame step. It moves in a
// straight line at constant speed.

#include <particles/effect/parameters.h>
#include <particles/effect/vec2.h>

#include <cstddef>

namespace particles {

struct ExampleParticle {
    float x;  // position, surface pixels
    float y;
    float vx;  // velocity, pixels per second
    float vy;
    float inv_lifetime;  // 1 / lifetime in seconds
    float age;           // 0 at birth; alive while below 1

    // One frame: age first, then x and y.
    constexpr void update(float dt) noexcept {
        age = age + inv_lifetime * dt;
        x = x + vx * dt;
        y = y + vy * dt;
    }

    constexpr Vec2 position() const noexcept { return {x, y}; }
};

// The ranges that new example particles are drawn from. The position and
// velocity ranges apply to x and y separately. No lifetime check is made:
// the lifetime range must lie above 0, and every range must have min <= max.
struct ExampleParticleType {
    using Particle = ExampleParticle;
    // What every make_particle draws (see below).
    static constexpr std::size_t engine_outputs = 5;

    float lifetime_min;
    float lifetime_max;
    float position_min;
    float position_max;
    float velocity_min;
    float velocity_max;

    // A record at (x, y) plus a random offset. Five engine outputs, in this
    // order: offset x, offset y, velocity x, velocity y, lifetime.
    template <class E>
    ExampleParticle make_particle(E& engine, float x, float y) const {
        const Random rnd_life{lifetime_min, lifetime_max};
        const Random rnd_pos{position_min, position_max};
        const Random rnd_vel{velocity_min, velocity_max};
        ExampleParticle record{};
        record.x = rnd_pos.draw(engine) + x;
        record.y = rnd_pos.draw(engine) + y;
        record.vx = rnd_vel.draw(engine);
        record.vy = rnd_vel.draw(engine);
        record.inv_lifetime = 1.0f / rnd_life.draw(engine);
        record.age = 0.0f;
        return record;
    }
};

}  // namespace particles
