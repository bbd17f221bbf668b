// expect continuous_random_rate_one_value: EmitterDescrContinuous_a_Random_rate_needs_both_min_and_max
// expect continuous_random_rate_min_above_max: EmitterDescrContinuous_a_Random_rate_has_min_above_max
// expect continuous_random_rate_negative: EmitterDescrContinuous_rate_must_be_finite_and_not_negative
// expect continuous_rate_infinite: EmitterDescrContinuous_rate_must_be_finite_and_not_negative
// expect delay_negative: Timing_delay_must_be_finite_and_not_negative
// expect delay_not_a_number: Timing_delay_must_be_finite_and_not_negative
// expect duration_infinite: Timing_duration_must_be_finite_and_not_negative
// expect duration_negative: Timing_duration_must_be_finite_and_not_negative
// expect burst_count_negative: Burst_count_must_not_be_negative
// expect burst_random_count_one_value: Burst_a_RandomCount_needs_both_min_and_max
// expect burst_random_count_min_above_max: Burst_a_RandomCount_has_min_above_max
// expect burst_random_count_below_0: Burst_count_must_not_be_negative
// expect on_death_count_negative: OnDeath_count_must_not_be_negative
// expect on_death_random_count_min_above_max: OnDeath_a_RandomCount_has_min_above_max
// expect trail_rate_negative: Trail_rate_must_be_finite_and_not_negative
// expect trail_rate_not_a_number: Trail_rate_must_be_finite_and_not_negative
// expect trail_random_rate_min_above_max: Trail_a_Random_rate_has_min_above_max
// expect inherit_not_a_number: Inherit_velocity_must_be_finite
// expect inherit_infinite: Inherit_velocity_must_be_finite
// expect inherit_without_velocity: a child that inherits its parent's velocity needs a velocity in its particle type
// expect child_at_the_top: every descriptor of an effect must be an EmitterDescrContinuous, an EmitterDescrOnDeath, a Burst or a Parent
// expect chain_as_child: the children of a Parent must be OnDeath, Trail or a Parent of one of them
// expect burst_as_chain_parent: the parent of an EmitterDescrOnDeath must be an EmitterDescrContinuous or an EmitterDescrOnDeath
#include "effect_snippet.h"

#include <limits>

// The mistakes of the emission vocabulary's values, refused when the
// definition is compiled, one case each, written as a client writes them;
// the twin is the same effect without any. The mistakes of a child are found
// through its Parent, at any depth.
using particles::Burst;
using particles::Effect;
using particles::Inherit;
using particles::Lifetime;
using particles::OnDeath;
using particles::Parent;
using particles::RandomCount;
using particles::Timing;
using particles::Trail;
using particles::Velocity;

inline constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();
inline constexpr float infinity = std::numeric_limits<float>::infinity();

inline constexpr particles::ParticleType spark{
    Lifetime<Constant>{.lifetime = {0.5f}},
    Velocity<Random, Random>{.x = {-10.0f, 10.0f}, .y = {20.0f, 40.0f}},
};
inline constexpr particles::ParticleType dot{
    Lifetime<Constant>{.lifetime = {0.25f}},
    PositionImpl<Constant, Constant>{.x = {0.0f}, .y = {0.0f}},
};

#if defined(EMBERFX_MISTAKE_continuous_random_rate_one_value)
inline constexpr Random rate{5.0f};
#elif defined(EMBERFX_MISTAKE_continuous_random_rate_min_above_max)
inline constexpr Random rate{20.0f, 5.0f};
#elif defined(EMBERFX_MISTAKE_continuous_random_rate_negative)
inline constexpr Random rate{-5.0f, 20.0f};
#else
inline constexpr Random rate{5.0f, 20.0f};
#endif

#if defined(EMBERFX_MISTAKE_continuous_rate_infinite)
inline constexpr float fixed_rate = infinity;
#else
inline constexpr float fixed_rate = 8.0f;
#endif

#if defined(EMBERFX_MISTAKE_delay_negative)
inline constexpr Timing timing{.delay = -0.5f, .duration = 2.0f};
#elif defined(EMBERFX_MISTAKE_delay_not_a_number)
inline constexpr Timing timing{.delay = not_a_number, .duration = 2.0f};
#elif defined(EMBERFX_MISTAKE_duration_infinite)
inline constexpr Timing timing{.delay = 0.5f, .duration = infinity};
#elif defined(EMBERFX_MISTAKE_duration_negative)
inline constexpr Timing timing{.delay = 0.5f, .duration = -2.0f};
#else
inline constexpr Timing timing{.delay = 0.5f, .duration = 2.0f, .first_at_once = true};
#endif

#if defined(EMBERFX_MISTAKE_burst_count_negative)
inline constexpr int burst_count = -40;
#else
inline constexpr int burst_count = 40;
#endif

#if defined(EMBERFX_MISTAKE_burst_random_count_one_value)
inline constexpr RandomCount random_count{10};
#elif defined(EMBERFX_MISTAKE_burst_random_count_min_above_max)
inline constexpr RandomCount random_count{30, 10};
#elif defined(EMBERFX_MISTAKE_burst_random_count_below_0)
inline constexpr RandomCount random_count{-1, 10};
#else
inline constexpr RandomCount random_count{10, 30};
#endif

#if defined(EMBERFX_MISTAKE_on_death_count_negative)
inline constexpr int death_count = -2;
#else
inline constexpr int death_count = 2;
#endif

#if defined(EMBERFX_MISTAKE_on_death_random_count_min_above_max)
inline constexpr RandomCount death_random_count{6, 3};
#else
inline constexpr RandomCount death_random_count{3, 6};
#endif

#if defined(EMBERFX_MISTAKE_trail_rate_negative)
inline constexpr float trail_rate = -30.0f;
#elif defined(EMBERFX_MISTAKE_trail_rate_not_a_number)
inline constexpr float trail_rate = not_a_number;
#else
inline constexpr float trail_rate = 30.0f;
#endif

#if defined(EMBERFX_MISTAKE_trail_random_rate_min_above_max)
inline constexpr Random trail_random_rate{6.0f, 2.0f};
#else
inline constexpr Random trail_random_rate{2.0f, 6.0f};
#endif

#if defined(EMBERFX_MISTAKE_inherit_not_a_number)
inline constexpr Inherit inherit{.velocity = not_a_number};
#elif defined(EMBERFX_MISTAKE_inherit_infinite)
inline constexpr Inherit inherit{.velocity = -infinity};
#else
inline constexpr Inherit inherit{.velocity = 0.5f};
#endif

#if defined(EMBERFX_MISTAKE_inherit_without_velocity)
inline constexpr auto deep_child = OnDeath{dot, 2, inherit};
#else
inline constexpr auto deep_child = OnDeath{spark, 2, inherit};
#endif

#if defined(EMBERFX_MISTAKE_chain_as_child)
inline constexpr Parent inner{
    Trail{spark, trail_random_rate},
    OnDeath{dot, death_count},
    deep_child,
    EmitterDescrOnDeath{dot, 2, EmitterDescrContinuous{spark, 1.0f}},
};
#else
inline constexpr Parent inner{
    Trail{spark, trail_random_rate},
    OnDeath{dot, death_count},
    deep_child,
};
#endif

inline constexpr Parent heads{
    EmitterDescrContinuous{spark, rate, timing},
    Trail{spark, trail_rate},
    OnDeath{spark, death_random_count, inherit},
    inner,
};

#if defined(EMBERFX_MISTAKE_child_at_the_top)
inline constexpr auto last = Trail{dot, 5.0f};
#elif defined(EMBERFX_MISTAKE_burst_as_chain_parent)
inline constexpr auto last = EmitterDescrOnDeath{dot, 2, Burst{spark, 5}};
#else
inline constexpr auto last = EmitterDescrContinuous{dot, fixed_rate};
#endif

inline constexpr Effect comet{
    "comet", heads, Burst{spark, burst_count}, Burst{dot, random_count}, last,
};

void use() {
    register_effect(comet);
}
