// expect: Polar must be used for both axes or for neither
#include "effect_snippet.h"

#ifdef EMBERFX_MISTAKE
using Spray = ParticleType<LifetimeImpl<Constant>, VelocityImpl<Polar, Random>>;
#else
using Spray = ParticleType<LifetimeImpl<Constant>, VelocityImpl<Polar, Polar>>;
#endif

inline constexpr SystemDefinition<EmitterDescrContinuous<Spray>> spray{
    "spray",
    {.type = Spray{LifetimeImpl<Constant>{.lifetime = {1.0f}}, {}}, .rate = 10.0f},
};

void use() {
    register_effect(spray);
}
