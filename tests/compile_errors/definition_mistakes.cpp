// expect random_one_value: Lifetime_a_Random_needs_both_min_and_max
// expect random_lifetime_reaches_0: Lifetime_a_Random_lifetime_min_must_be_above_0
// expect random_min_above_max: Position_a_Random_has_min_above_max
// expect constant_not_finite: Velocity_a_parameter_is_not_finite
// expect random_bound_infinite: Acceleration_a_parameter_is_not_finite
// expect polar_bound_not_finite: Position_a_parameter_is_not_finite
// expect rate_negative: EmitterDescrContinuous_rate_must_be_finite_and_not_negative
// expect rate_not_a_number: EmitterDescrContinuous_rate_must_be_finite_and_not_negative
// expect count_negative: EmitterDescrOnDeath_count_must_not_be_negative
#include "effect_snippet.h"

#include <limits>

// The mistakes a definition is refused for when it is compiled, one case
// each, written as a client writes them; the twin is the same effect without
// any. The on-death child's mistakes are found through its descriptor.
using particles::Acceleration;
using particles::Drag;
using particles::Effect;
using particles::Lifetime;
using particles::Position;
using particles::Velocity;

inline constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();
inline constexpr float infinity = std::numeric_limits<float>::infinity();

#if defined(EMBERFX_MISTAKE_random_one_value)
inline constexpr Lifetime<Random> lifetime{.lifetime = {0.5f}};
#elif defined(EMBERFX_MISTAKE_random_lifetime_reaches_0)
inline constexpr Lifetime<Random> lifetime{.lifetime = {-0.5f, 0.5f}};
#else
inline constexpr Lifetime<Random> lifetime{.lifetime = {0.25f, 0.5f}};
#endif

#if defined(EMBERFX_MISTAKE_random_min_above_max)
inline constexpr Position<Random, Constant> position{.x = {1.0f, -1.0f}, .y = {0.0f}};
#else
inline constexpr Position<Random, Constant> position{.x = {-1.0f, 1.0f}, .y = {0.0f}};
#endif

#if defined(EMBERFX_MISTAKE_constant_not_finite)
inline constexpr Velocity<Constant, Constant> velocity{.x = {0.0f}, .y = {not_a_number}};
#else
inline constexpr Velocity<Constant, Constant> velocity{.x = {0.0f}, .y = {40.0f}};
#endif

#if defined(EMBERFX_MISTAKE_random_bound_infinite)
inline constexpr Acceleration<Random, Constant> acceleration{.x = {-infinity, 1.0f}, .y = {-10.0f}};
#else
inline constexpr Acceleration<Random, Constant> acceleration{.x = {-1.0f, 1.0f}, .y = {-10.0f}};
#endif

#if defined(EMBERFX_MISTAKE_polar_bound_not_finite)
inline constexpr Position<Polar, Polar> child_position{.polar = {0.0f, infinity, 0.0f, 6.25f}};
#else
inline constexpr Position<Polar, Polar> child_position{.polar = {0.0f, 2.0f, 0.0f, 6.25f}};
#endif

#if defined(EMBERFX_MISTAKE_rate_negative)
inline constexpr float rate = -10.0f;
#elif defined(EMBERFX_MISTAKE_rate_not_a_number)
inline constexpr float rate = not_a_number;
#else
inline constexpr float rate = 10.0f;
#endif

#if defined(EMBERFX_MISTAKE_count_negative)
inline constexpr int count = -3;
#else
inline constexpr int count = 3;
#endif

inline constexpr particles::EmitterDescrContinuous sparks{
    particles::ParticleType{
        lifetime,
        position,
        velocity,
        acceleration,
        Drag<Constant, Constant>{.x = {0.5f}, .y = {0.5f}},
    },
    rate,
};

inline constexpr Effect embers{
    "embers",
    sparks,
    particles::EmitterDescrOnDeath{
        particles::ParticleType{Lifetime<Constant>{.lifetime = {0.25f}}, child_position},
        count,
        sparks,
    },
};

void use() {
    register_effect(embers);
}
