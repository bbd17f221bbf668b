#pragma once
// "brittle": a client's effect whose particle type fails where a test puts
// it, as a hand-written or run-time-made type's make_particle may: at a
// spawn point from x = 1000 on it throws "particle type with negative
// lifetime" before drawing anything; elsewhere it draws one engine output,
// its speed. 20 particles a second, each living half a second.

#include <particles/effects.h>

#include <stdexcept>

namespace test {

struct BrittleParticle {
    float x;
    float y;
    float vx;
    float age;

    constexpr void update(float dt) noexcept {
        age = age + 2.0f * dt;
        x = x + vx * dt;
    }
    constexpr particles::Vec2 position() const noexcept { return {x, y}; }
};

struct BrittleType {
    using Particle = BrittleParticle;

    template <class E>
    BrittleParticle make_particle(E& engine, float x, float y) const {
        if (x >= 1000.0f) {
            throw std::invalid_argument("particle type with negative lifetime");
        }
        const particles::Random speed{-50.0f, 50.0f};
        return BrittleParticle{x, y, speed.draw(engine), 0.0f};
    }
};

inline constexpr particles::Effect brittle{"brittle", particles::EmitterDescrContinuous{BrittleType{}, 20.0f}};

}  // namespace test
