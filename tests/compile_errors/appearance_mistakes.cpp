// expect channel_above_255: Colour_a_channel_must_be_from_0_to_255
// expect mix_channel_negative: ColourBetween_a_channel_must_be_from_0_to_255
// expect stop_channel_above_255: ColourOverLife_a_channel_must_be_from_0_to_255
// expect stop_life_above_1: ColourOverLife_a_stop_life_must_be_from_0_to_1
// expect stop_life_not_a_number: ColourOverLife_a_stop_life_must_be_from_0_to_1
// expect stops_out_of_order: ColourOverLife_stops_must_be_in_order_of_life
// expect size_below_1: Size_a_size_must_be_from_1_to_64_pixels
// expect size_infinite: Size_a_size_must_be_from_1_to_64_pixels
// expect opacity_above_1: Fade_an_opacity_must_be_from_0_to_1
#include "effect_snippet.h"

#include <limits>

// The mistakes in the values of appearance components, one case each, as a
// client writes them; the twin is the same effect without any. The on-death
// child's are found through its descriptor.
using particles::Blend;
using particles::Colour;
using particles::ColourBetween;
using particles::ColourOverLife;
using particles::ColourStop;
using particles::Effect;
using particles::Fade;
using particles::Lifetime;
using particles::Position;
using particles::Size;

// NaN compares false with every number, so a range check that only looks for values below 0 or
// above 1 would let it through.
inline constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();
inline constexpr float infinity = std::numeric_limits<float>::infinity();

#if defined(EMBERFX_MISTAKE_channel_above_255)
// One above the highest channel value, so the case sits right at the limit.
inline constexpr Colour colour{.colour = {255, 256, 0}};
#else
inline constexpr Colour colour{.colour = {255, 255, 0}};
#endif

#if defined(EMBERFX_MISTAKE_mix_channel_negative)
// The negative value is the fourth channel of the first colour; the second colour leaves its
// fourth out, as the valid twin does too.
inline constexpr ColourBetween mix{.from = {0, 0, 0, -1}, .to = {255, 255, 255}};
#else
inline constexpr ColourBetween mix{.from = {0, 0, 0, 0}, .to = {255, 255, 255}};
#endif

#if defined(EMBERFX_MISTAKE_stop_channel_above_255)
// This stop goes last in the on-death child's ColourOverLife, after stops at 0 and 0.5. Each case
// spoils one thing about it and keeps the rest valid.
inline constexpr ColourStop last{1.0f, {300, 0, 0, 0}};
#elif defined(EMBERFX_MISTAKE_stop_life_above_1)
inline constexpr ColourStop last{1.5f, {255, 0, 0, 0}};
#elif defined(EMBERFX_MISTAKE_stop_life_not_a_number)
inline constexpr ColourStop last{not_a_number, {255, 0, 0, 0}};
#elif defined(EMBERFX_MISTAKE_stops_out_of_order)
// A life of 0.25 is within 0 to 1, but it follows the stop at 0.5, so only the order is wrong.
inline constexpr ColourStop last{0.25f, {255, 0, 0, 0}};
#else
inline constexpr ColourStop last{1.0f, {255, 0, 0, 0}};
#endif

#if defined(EMBERFX_MISTAKE_size_below_1)
// The start is valid here and the end is not, while the infinite case below is the reverse, so
// between them both fields are covered.
inline constexpr Size size{.start = 4.0f, .end = 0.5f};
#elif defined(EMBERFX_MISTAKE_size_infinite)
inline constexpr Size size{.start = infinity, .end = 1.0f};
#else
// The end of 1 is the smallest size allowed.
inline constexpr Size size{.start = 4.0f, .end = 1.0f};
#endif

#if defined(EMBERFX_MISTAKE_opacity_above_1)
inline constexpr Fade fade{.start = 2.0f, .end = 0.0f};
#else
inline constexpr Fade fade{.start = 1.0f, .end = 0.0f};
#endif

// Holds the colour and size under test, and is used twice in the effect: as an emitter of its own
// and as the parent of the on-death child.
inline constexpr particles::EmitterDescrContinuous sparks{
    particles::ParticleType{
        Lifetime<Constant>{.lifetime = {0.5f}},
        Position<Constant, Constant>{.x = {0.0f}, .y = {0.0f}},
        colour,
        size,
        Blend::additive,
    },
    10.0f,
};

// The second emitter carries the mix and the fade, and the on-death child carries the last stop.
// Each value under test must stay used here, or its case would no longer be checked as part of an
// effect.
inline constexpr Effect embers{
    "embers",
    sparks,
    particles::EmitterDescrContinuous{
        particles::ParticleType{Lifetime<Constant>{.lifetime = {0.5f}},
                                Position<Constant, Constant>{.x = {0.0f}, .y = {0.0f}}, mix, fade},
        10.0f,
    },
    particles::EmitterDescrOnDeath{
        particles::ParticleType{
            Lifetime<Constant>{.lifetime = {0.25f}},
            Position<Constant, Constant>{.x = {0.0f}, .y = {0.0f}},
            ColourOverLife{ColourStop{0.0f, {255, 255, 255}}, ColourStop{0.5f, {255, 128, 0}}, last},
        },
        3,
        sparks,
    },
};

void use() {
    register_effect(embers);
}
