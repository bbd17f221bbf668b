// expect: the first component of a ParticleType must be a Lifetime
#include "effect_snippet.h"

#ifdef EMBERFX_MISTAKE
using Drop = ParticleType<PositionImpl<Random, Random>, LifetimeImpl<Constant>>;
// The initialisers are swapped together with the type's arguments, so each value still matches its
// component and the place of the Lifetime is the one difference between the branches.
inline constexpr SystemDefinition<EmitterDescrContinuous<Drop>> drops{
    "drops",
    {.type = Drop{PositionImpl<Random, Random>{.x = {-1.0f, 1.0f}, .y = {-1.0f, 1.0f}},
                  LifetimeImpl<Constant>{.lifetime = {1.0f}}},
     .rate = 10.0f},
};
#else
using Drop = ParticleType<LifetimeImpl<Constant>, PositionImpl<Random, Random>>;
inline constexpr SystemDefinition<EmitterDescrContinuous<Drop>> drops{
    "drops",
    {.type = Drop{LifetimeImpl<Constant>{.lifetime = {1.0f}},
                  PositionImpl<Random, Random>{.x = {-1.0f, 1.0f}, .y = {-1.0f, 1.0f}}},
     .rate = 10.0f},
};
#endif

// Both branches name their definition drops, so one call serves either.
void use() {
    register_effect(drops);
}
