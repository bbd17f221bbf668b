// expect ring_count_zero: Velocity_a_Ring_count_must_be_from_1_to_16777216
// expect ring_count_too_large: Velocity_a_Ring_count_must_be_from_1_to_16777216
// expect ring_magnitude_one_value: Velocity_a_Random_needs_both_min_and_max
// expect ring_magnitude_min_above_max: Velocity_a_Random_has_min_above_max
// expect ring_span_not_finite: Velocity_a_parameter_is_not_finite
// expect ring_span_times_count_not_finite: Velocity_a_parameter_is_not_finite
// expect ring_start_too_large: Velocity_a_parameter_is_not_finite
// expect disc_radius_negative: Position_a_Disc_radius_must_not_be_negative
// expect disc_radius_min_above_max: Position_a_Disc_radius_min_is_above_max
// expect disc_radius_square_not_finite: Position_a_parameter_is_not_finite
// expect disc_angle_not_finite: Position_a_parameter_is_not_finite
// expect line_end_not_finite: Acceleration_a_parameter_is_not_finite
// expect line_ends_too_far_apart: Acceleration_a_parameter_is_not_finite
// expect ring_in_child: Position_a_Ring_count_must_be_from_1_to_16777216
// expect shape_on_drag: Ring, Disc and Line are kinds of Position, Velocity and Acceleration, not of Drag
// expect shape_on_one_axis: Ring, Disc and Line must be used for both axes or for neither, the same on both
// expect two_shapes: Ring, Disc and Line must be used for both axes or for neither, the same on both
// expect ring_of_polar: the magnitude of a Ring must be particles::Constant or particles::Random
#include "effect_snippet.h"

#include <limits>

// The mistakes of the shapes, Ring, Disc and Line, one case each, written as
// a client writes them: their values, refused when the definition is
// compiled and named after the component, and their kinds, refused by the
// component's type. The twin is the same effect without any.
using particles::Acceleration;
using particles::Disc;
using particles::Drag;
using particles::Effect;
using particles::Lifetime;
using particles::Line;
using particles::Position;
using particles::Ring;
using particles::Velocity;

inline constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();
inline constexpr float infinity = std::numeric_limits<float>::infinity();

#if defined(EMBERFX_MISTAKE_ring_count_zero)
inline constexpr Velocity<Ring<Constant>> velocity{.ring = {.count = 0, .magnitude = {60.0f}}};
#elif defined(EMBERFX_MISTAKE_ring_count_too_large)
inline constexpr Velocity<Ring<Constant>> velocity{.ring = {.count = 16777217, .magnitude = {60.0f}}};
#elif defined(EMBERFX_MISTAKE_ring_magnitude_one_value)
inline constexpr Velocity<Ring<Random>> velocity{.ring = {.count = 12, .magnitude = {60.0f}}};
#elif defined(EMBERFX_MISTAKE_ring_magnitude_min_above_max)
inline constexpr Velocity<Ring<Random>> velocity{.ring = {.count = 12, .magnitude = {80.0f, 60.0f}}};
#elif defined(EMBERFX_MISTAKE_ring_span_not_finite)
inline constexpr Velocity<Ring<Random>> velocity{
    .ring = {.count = 12, .magnitude = {60.0f, 80.0f}, .angle_start = 0.0f, .angle_span = infinity}};
#elif defined(EMBERFX_MISTAKE_ring_span_times_count_not_finite)
inline constexpr Velocity<Ring<Random>> velocity{
    .ring = {.count = 12, .magnitude = {60.0f, 80.0f}, .angle_start = 0.0f, .angle_span = 1e38f}};
#elif defined(EMBERFX_MISTAKE_ring_start_too_large)
inline constexpr Velocity<Ring<Random>> velocity{
    .ring = {.count = 12, .magnitude = {60.0f, 80.0f}, .angle_start = 3e38f}};
#elif defined(EMBERFX_MISTAKE_shape_on_one_axis)
inline constexpr Velocity<Ring<Random>, Random> velocity{};
#elif defined(EMBERFX_MISTAKE_two_shapes)
inline constexpr Velocity<Ring<Random>, Ring<Constant>> velocity{};
#elif defined(EMBERFX_MISTAKE_ring_of_polar)
inline constexpr Velocity<Ring<Polar>> velocity{};
#else
inline constexpr Velocity<Ring<Random>> velocity{
    .ring = {.count = 16777216, .magnitude = {60.0f, 80.0f}, .angle_start = 0.5f, .angle_span = 3.0f}};
#endif

#if defined(EMBERFX_MISTAKE_disc_radius_negative)
inline constexpr Position<Disc> position{.disc = {.radius_min = -1.0f, .radius_max = 4.0f}};
#elif defined(EMBERFX_MISTAKE_disc_radius_min_above_max)
inline constexpr Position<Disc> position{.disc = {.radius_min = 5.0f, .radius_max = 4.0f}};
#elif defined(EMBERFX_MISTAKE_disc_radius_square_not_finite)
inline constexpr Position<Disc> position{.disc = {.radius_max = 2e19f}};
#elif defined(EMBERFX_MISTAKE_disc_angle_not_finite)
inline constexpr Position<Disc> position{.disc = {.radius_max = 4.0f, .angle_min = not_a_number}};
#else
inline constexpr Position<Disc> position{.disc = {.radius_min = 4.0f, .radius_max = 4.0f}};
#endif

#if defined(EMBERFX_MISTAKE_line_end_not_finite)
inline constexpr Acceleration<Line> acceleration{.line = {.from = {0.0f, not_a_number}, .to = {0.0f, -50.0f}}};
#elif defined(EMBERFX_MISTAKE_line_ends_too_far_apart)
inline constexpr Acceleration<Line> acceleration{.line = {.from = {-3e38f, 0.0f}, .to = {3e38f, 0.0f}}};
#else
inline constexpr Acceleration<Line> acceleration{.line = {.from = {-1e38f, 0.0f}, .to = {1e38f, -50.0f}}};
#endif

#if defined(EMBERFX_MISTAKE_ring_in_child)
inline constexpr Position<Ring<Constant>> child_position{.ring = {.count = -3, .magnitude = {5.0f}}};
#else
inline constexpr Position<Ring<Constant>> child_position{.ring = {.count = 1, .magnitude = {5.0f}}};
#endif

#if defined(EMBERFX_MISTAKE_shape_on_drag)
inline constexpr Drag<Disc> drag{};
#else
inline constexpr Drag<Polar> drag{.polar = {0.0f, 1.0f, 0.0f, 1.0f}};
#endif

inline constexpr particles::EmitterDescrContinuous burst{
    particles::ParticleType{Lifetime<Random>{.lifetime = {0.25f, 0.5f}}, position, velocity, acceleration, drag},
    10.0f,
};

inline constexpr Effect shapes{
    "shapes",
    burst,
    particles::EmitterDescrOnDeath{
        particles::ParticleType{Lifetime<Constant>{.lifetime = {0.25f}}, child_position},
        8,
        burst,
    },
};

void use() {
    register_effect(shapes);
}
