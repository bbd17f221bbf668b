#pragma once
// The mistakes a definition is refused for when it is constant-evaluated,
// which Effect's constructor does (effect/definition.h). Each mistake is a
// function that is not constexpr, called only on the path of its mistake, so
// that the compiler names it in its first error (GCC: "call to
// non-'constexpr' function ...") or in that error's first note (Clang:
// "non-constexpr function '...' cannot be used in a constant expression").
// A name is the component or descriptor as a definition writes it, then what
// is wrong. The functions do nothing: nothing calls them at run time.

namespace particles::detail::refused {

// A Random written with one value or none ({0.5f}, {}): it needs {min, max}.
inline void Lifetime_a_Random_needs_both_min_and_max() {}
inline void Position_a_Random_needs_both_min_and_max() {}
inline void Velocity_a_Random_needs_both_min_and_max() {}
inline void Acceleration_a_Random_needs_both_min_and_max() {}
inline void Drag_a_Random_needs_both_min_and_max() {}

// A Random whose min is above its max.
inline void Lifetime_a_Random_has_min_above_max() {}
inline void Position_a_Random_has_min_above_max() {}
inline void Velocity_a_Random_has_min_above_max() {}
inline void Acceleration_a_Random_has_min_above_max() {}
inline void Drag_a_Random_has_min_above_max() {}

// A Constant value, a Random bound or a Polar bound that is NaN or infinite,
// or a value of a Ring, Disc or Line out of the floats (effect/parameters.h).
inline void Lifetime_a_parameter_is_not_finite() {}
inline void Position_a_parameter_is_not_finite() {}
inline void Velocity_a_parameter_is_not_finite() {}
inline void Acceleration_a_parameter_is_not_finite() {}
inline void Drag_a_parameter_is_not_finite() {}

// A Ring whose count is below 1 or above 2^24.
inline void Position_a_Ring_count_must_be_from_1_to_16777216() {}
inline void Velocity_a_Ring_count_must_be_from_1_to_16777216() {}
inline void Acceleration_a_Ring_count_must_be_from_1_to_16777216() {}

// A Disc whose radius_min is negative.
inline void Position_a_Disc_radius_must_not_be_negative() {}
inline void Velocity_a_Disc_radius_must_not_be_negative() {}
inline void Acceleration_a_Disc_radius_must_not_be_negative() {}

// A Disc whose radius_min is above its radius_max.
inline void Position_a_Disc_radius_min_is_above_max() {}
inline void Velocity_a_Disc_radius_min_is_above_max() {}
inline void Acceleration_a_Disc_radius_min_is_above_max() {}

// A lifetime that can be 0 or below.
inline void Lifetime_a_Constant_lifetime_must_be_above_0() {}
inline void Lifetime_a_Random_lifetime_min_must_be_above_0() {}

// An emitter descriptor's rate or count that emits nothing sensible.
inline void EmitterDescrContinuous_rate_must_be_finite_and_not_negative() {}
inline void EmitterDescrOnDeath_count_must_not_be_negative() {}

// A rate written as a Random ({5.0f} or {}: it needs {min, max}), or with its
// min above its max; a Random rate with a bound that is negative, NaN or
// infinite is refused as the rate is ("..._rate_must_be_finite_and_not_negative").
inline void EmitterDescrContinuous_a_Random_rate_needs_both_min_and_max() {}
inline void EmitterDescrContinuous_a_Random_rate_has_min_above_max() {}
inline void Trail_rate_must_be_finite_and_not_negative() {}
inline void Trail_a_Random_rate_needs_both_min_and_max() {}
inline void Trail_a_Random_rate_has_min_above_max() {}

// A count, or a RandomCount's bound, below 0; a RandomCount written with one
// value or none, or with its min above its max.
inline void Burst_count_must_not_be_negative() {}
inline void Burst_a_RandomCount_needs_both_min_and_max() {}
inline void Burst_a_RandomCount_has_min_above_max() {}
inline void OnDeath_count_must_not_be_negative() {}
inline void OnDeath_a_RandomCount_needs_both_min_and_max() {}
inline void OnDeath_a_RandomCount_has_min_above_max() {}

// A Timing's delay or duration that is negative, NaN or infinite (a Timing
// without a duration emits for as long as its instance lives).
inline void Timing_delay_must_be_finite_and_not_negative() {}
inline void Timing_duration_must_be_finite_and_not_negative() {}

// An Inherit whose fraction of the parent's velocity is NaN or infinite.
inline void Inherit_velocity_must_be_finite() {}

// An appearance component's value out of its range (effect/appearance.h).
inline void Colour_a_channel_must_be_from_0_to_255() {}
inline void ColourBetween_a_channel_must_be_from_0_to_255() {}
inline void ColourOverLife_a_channel_must_be_from_0_to_255() {}
inline void ColourOverLife_a_stop_life_must_be_from_0_to_1() {}
inline void ColourOverLife_stops_must_be_in_order_of_life() {}
inline void Size_a_size_must_be_from_1_to_64_pixels() {}
inline void Fade_an_opacity_must_be_from_0_to_1() {}

}  // namespace particles::detail::refused
