// expect: the lifetime of a Lifetime must be particles::Constant or particles::Random
#include "effect_snippet.h"

#ifdef EMBERFX_MISTAKE
using Ember = ParticleType<LifetimeImpl<Polar>, PositionImpl<Random, Random>>;
#else
using Ember = ParticleType<LifetimeImpl<Random>, PositionImpl<Random, Random>>;
#endif

inline constexpr SystemDefinition<EmitterDescrContinuous<Ember>> embers{
    "embers",
    {.type = Ember{{.lifetime = {0.5f, 1.0f}}, {.x = {-1.0f, 1.0f}, .y = {-1.0f, 1.0f}}}, .rate = 10.0f},
};

void use() {
    register_effect(embers);
}
