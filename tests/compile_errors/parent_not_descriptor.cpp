// expect: the parent of an EmitterDescrOnDeath must be an emitter descriptor
#include "effect_snippet.h"

using Spark = ParticleType<LifetimeImpl<Constant>, VelocityImpl<Polar, Polar>>;
inline constexpr Spark spark{LifetimeImpl<Constant>{.lifetime = {0.5f}}, {.polar = {10.0f, 20.0f, 0.0f, 6.2831855f}}};

// A burst where each rocket dies: the parent names the rockets' emitter,
// not their particle type.
inline constexpr EmitterDescrContinuous rockets{spark, 2.0f};
#ifdef EMBERFX_MISTAKE
inline constexpr SystemDefinition<EmitterDescrOnDeath<Spark, Spark>> bursts{"bursts", {spark, 10, spark}};
#else
inline constexpr SystemDefinition<EmitterDescrOnDeath<Spark, EmitterDescrContinuous<Spark>>> bursts{
    "bursts", {spark, 10, rockets}};
#endif

void use() {
    register_effect(bursts);
}
