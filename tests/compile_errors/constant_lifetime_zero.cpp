// expect: Lifetime_a_Constant_lifetime_must_be_above_0
#include "effect_snippet.h"

// A Constant lifetime of 0 is known when the effect is compiled, and refused
// then: the definition is not a constant expression, and the error (GCC) or
// its first note (Clang) names the refusal of the mistake.
#ifdef EMBERFX_MISTAKE
inline constexpr float seconds = 0.0f;
#else
inline constexpr float seconds = 0.5f;
#endif

inline constexpr SystemDefinition puffs{
    "puffs",
    EmitterDescrContinuous{
        ParticleType{
            LifetimeImpl<Constant>{.lifetime = {seconds}},
            PositionImpl<Random, Random>{.x = {-1.0f, 1.0f}, .y = {-1.0f, 1.0f}},
        },
        10.0f,
    },
};

void use() {
    register_effect(puffs);
}
