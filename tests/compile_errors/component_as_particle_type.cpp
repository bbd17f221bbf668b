// expect: the particle type of an emitter descriptor must name its record type as Particle
#include "effect_snippet.h"

// The emitter is given one component where a whole ParticleType belongs.
#ifdef EMBERFX_MISTAKE
using Flake = VelocityImpl<Random, Random>;
inline constexpr Flake flake{.x = {-5.0f, 5.0f}, .y = {-20.0f, -10.0f}};
#else
using Flake = ParticleType<LifetimeImpl<Constant>, VelocityImpl<Random, Random>>;
inline constexpr Flake flake{LifetimeImpl<Constant>{.lifetime = {2.0f}},
                             VelocityImpl<Random, Random>{.x = {-5.0f, 5.0f}, .y = {-20.0f, -10.0f}}};
#endif

inline constexpr SystemDefinition<EmitterDescrContinuous<Flake>> snow{
    "snow",
    {.type = flake, .rate = 10.0f},
};

void use() {
    register_effect(snow);
}
