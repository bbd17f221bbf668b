#pragma once
// Particle types for driving the engine by hand: lifetimes are taken from a
// script instead of the random engine, records count their updates, and a
// make_particle can be told to throw.

#include <particles/effect/vec2.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace test {

struct CountingParticle {
    float x;
    float y;
    float inv_lifetime;
    float age;
    int updates;
    int serial;  // which make_particle call made it, from 0

    void update(float dt) {
        age = age + inv_lifetime * dt;
        ++updates;
    }
    particles::Vec2 position() const { return {x, y}; }
};

// What the scripted type's make_particle calls share.
struct Script {
    std::vector<float> lifetimes;  // used in turn; the last one repeats
    int calls = 0;
    int throw_on_call = -1;  // this call (from 0) throws
    int engine_draws = 0;    // engine outputs each call consumes
};

// Makes records placed at the spawn point, with lifetimes from the script.
struct ScriptedType {
    using Particle = CountingParticle;

    std::shared_ptr<Script> script;

    template <class E>
    CountingParticle make_particle(E& engine, float x, float y) const {
        const int call = script->calls++;
        for (int i = 0; i < script->engine_draws; ++i) {
            engine();
        }
        if (call == script->throw_on_call) {
            throw std::invalid_argument("particle type with negative lifetime");
        }
        const std::size_t i = std::min(static_cast<std::size_t>(call), script->lifetimes.size() - 1);
        return CountingParticle{x, y, 1.0f / script->lifetimes[i], 0.0f, 0, call};
    }
};

inline ScriptedType scripted(std::vector<float> lifetimes, int throw_on_call = -1) {
    auto script = std::make_shared<Script>();
    script->lifetimes = std::move(lifetimes);
    script->throw_on_call = throw_on_call;
    return ScriptedType{script};
}

}  // namespace test
