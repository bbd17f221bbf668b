// A plugin of two effects: "steady", a still dot at the spawn point that
// lasts, and "faulty", whose particle type is written by hand and throws
// from make_particle on every fourth call of the process (after three
// particles of a first instance), so that an instance of it fails while the
// effects run. The calls are counted in the order the simulation makes
// them, so a replay of the same calls fails at the same ones.

#include <particles/plugin.h>

#include <atomic>
#include <stdexcept>

namespace {

struct StillParticle {
    float x;
    float y;
    float age;

    void update(float dt) { age = age + 0.1f * dt; }
    particles::Vec2 position() const { return {x, y}; }
};

struct FaultyType {
    using Particle = StillParticle;

    template <class E>
    StillParticle make_particle(E& /*engine*/, float x, float y) const {
        static std::atomic<int> calls{0};
        if (calls++ % 4 == 3) {
            throw std::runtime_error("the fourth particle is refused");
        }
        return StillParticle{x, y, 0.0f};
    }
};

inline constexpr particles::Effect steady{
    "steady",
    particles::EmitterDescrContinuous{
        particles::ParticleType{
            particles::Lifetime<particles::Constant>{.lifetime = {100.0f}},
            particles::Position<particles::Constant, particles::Constant>{.x = {0.0f}, .y = {0.0f}},
        },
        50.0f,
    },
};

inline constexpr particles::Effect faulty{
    "faulty",
    particles::EmitterDescrContinuous{FaultyType{}, 10.0f},
};

}  // namespace

EMBERFX_EFFECTS_PLUGIN(steady, faulty)
