#pragma once
// The effects of the tests' plugin: "glow", a still square of particles
// beside the spawn point that fills up and lasts, and "glimmer", a slow
// upward stream in colour, from pale blue to a fading magenta, added to the
// surface. TEST_GLOW_OFFSET, the square's distance to the right of
// the spawn point, is what a rebuild of the plugin changes; TEST_GLOW_NAME
// and TEST_GLIMMER_NAME give a second plugin names of its own.

#include <particles/effect.h>

#ifndef TEST_GLOW_OFFSET
#    define TEST_GLOW_OFFSET (-30.0f)
#endif
#ifndef TEST_GLOW_NAME
#    define TEST_GLOW_NAME "glow"
#endif
#ifndef TEST_GLIMMER_NAME
#    define TEST_GLIMMER_NAME "glimmer"
#endif

namespace test_plugin {

inline constexpr float glow_offset = TEST_GLOW_OFFSET;

inline constexpr particles::Effect glow{
    TEST_GLOW_NAME,
    particles::EmitterDescrContinuous{
        particles::ParticleType{
            particles::Lifetime<particles::Constant>{.lifetime = {100.0f}},
            particles::Position<particles::Random, particles::Random>{.x = {glow_offset - 3.0f, glow_offset + 3.0f},
                                                                      .y = {-3.0f, 3.0f}},
        },
        400.0f,
    },
};

inline constexpr particles::Effect glimmer{
    TEST_GLIMMER_NAME,
    particles::EmitterDescrContinuous{
        particles::ParticleType{
            particles::Lifetime<particles::Random>{.lifetime = {0.5f, 1.0f}},
            particles::Velocity<particles::Random, particles::Random>{.x = {-5.0f, 5.0f}, .y = {20.0f, 40.0f}},
            particles::ColourOverLife{particles::ColourStop{0.0f, {150, 210, 255}},
                                      particles::ColourStop{1.0f, {255, 60, 200, 40}}},
            particles::Blend::additive,
        },
        30.0f,
    },
};

}  // namespace test_plugin
