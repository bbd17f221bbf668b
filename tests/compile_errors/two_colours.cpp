// expect: a ParticleType takes one colour at most: a Colour, a ColourBetween or a ColourOverLife
#include "effect_snippet.h"

using particles::Colour;
using particles::ColourBetween;
using particles::Lifetime;
using particles::Position;

inline constexpr particles::Effect glow{
    "glow",
    particles::EmitterDescrContinuous{
        particles::ParticleType{
            Lifetime<Constant>{.lifetime = {1.0f}},
            Position<Constant, Constant>{.x = {0.0f}, .y = {0.0f}},
            ColourBetween{.from = {255, 0, 0}, .to = {0, 0, 255}},
#ifdef EMBERFX_MISTAKE
            Colour{.colour = {255, 255, 255}},
#endif
        },
        10.0f,
    },
};

void use() {
    register_effect(glow);
}
