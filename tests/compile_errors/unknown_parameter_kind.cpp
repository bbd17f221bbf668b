// expect: a component parameter kind must be particles::Constant, particles::Random, particles::Polar, particles::Ring, particles::Disc or particles::Line
#include "effect_snippet.h"

// A kind of the author's own, which the components do not know.
struct Gaussian {
    float mean;
    float deviation;

    template <class E>
    float draw(E&) const {
        return mean;
    }
};

#ifdef EMBERFX_MISTAKE
using Mist = ParticleType<LifetimeImpl<Constant>, PositionImpl<Gaussian, Random>>;
#else
using Mist = ParticleType<LifetimeImpl<Constant>, PositionImpl<Random, Random>>;
#endif

inline constexpr SystemDefinition<EmitterDescrContinuous<Mist>> mist{
    "mist",
    {.type = Mist{LifetimeImpl<Constant>{.lifetime = {1.0f}}, {.x = {-1.0f, 1.0f}, .y = {-1.0f, 1.0f}}}, .rate = 10.0f},
};

void use() {
    register_effect(mist);
}
