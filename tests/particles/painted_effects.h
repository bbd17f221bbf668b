#pragma once
// Effects with a look, as a client writes them, for the benchmarks and the
// tests:
//   "painted sparks"    the catalogue's "sparks" with a colour gradient over
//                       its life that fades out (blended over), and a size
//                       of 2 pixels at birth, 1 from its first life step on;
//   "painted fire"      a colour of its own between two (one draw), fading,
//                       growing from 1 to 3 pixels, added to the surface;
//   "painted firework"  rockets in one colour, 2 pixels wide, that burst
//                       into particles over a gradient with a sharp step,
//                       added, fading: records kept one by one with a look;
//   "painted comet"     white heads 3 pixels wide, shrinking, each with a
//                       trail over a gradient, added, that inherits some of
//                       its velocity: a tree of a Parent and a Trail.

#include <particles/effect.h>

#include <array>
#include <string_view>

namespace test {

namespace painted_detail {
using namespace particles;  // NOLINT(google-build-using-namespace): the definition language, as a client writes it

inline constexpr Effect painted_sparks{
    "painted sparks",
    EmitterDescrContinuous{
        ParticleType{
            Lifetime<Random>{.lifetime = {0.2f, 0.4f}},
            Position<Random, Random>{.x = {-4.0f, 4.0f}, .y = {-4.0f, 4.0f}},
            Velocity<Random, Random>{.x = {-200.0f, 200.0f}, .y = {-200.0f, 200.0f}},
            Acceleration<Constant, Constant>{.x = {0.5f}, .y = {-1500.0f}},
            Drag<Constant, Constant>{.x = {3.0f}, .y = {3.0f}},
            ColourOverLife{ColourStop{0.0f, {255, 250, 210}}, ColourStop{0.3f, {255, 170, 40}},
                           ColourStop{1.0f, {190, 30, 0, 0}}},
            Size{.start = 2.0f, .end = 1.0f},
        },
        120.0f,
    },
};

inline constexpr Effect painted_fire{
    "painted fire",
    EmitterDescrContinuous{
        ParticleType{
            Lifetime<Random>{.lifetime = {0.5f, 1.5f}},
            ColourBetween{.from = {255, 60, 0, 200}, .to = {255, 220, 90}},
            Position<Random, Random>{.x = {-6.0f, 6.0f}, .y = {-2.0f, 2.0f}},
            Velocity<Random, Random>{.x = {-8.0f, 8.0f}, .y = {10.0f, 60.0f}},
            Fade{.start = 1.0f, .end = 0.25f},
            Size{.start = 1.0f, .end = 3.0f},
            Blend::additive,
        },
        40.0f,
    },
};

inline constexpr Effect painted_firework{
    "painted firework",
    EmitterDescrOnDeath{
        ParticleType{
            Lifetime<Random>{.lifetime = {0.6f, 0.9f}},
            Velocity<Polar, Polar>{.polar = {60.0f, 120.0f, 0.0f, 6.2831855f}},
            Drag<Constant, Constant>{.x = {1.0f}, .y = {1.0f}},
            Blend::additive,
            ColourOverLife{ColourStop{0.0f, {80, 160, 255}}, ColourStop{0.5f, {80, 160, 255}},
                           ColourStop{0.5f, {255, 255, 255, 180}}, ColourStop{1.0f, {40, 0, 120, 60}}},
            Fade{},
        },
        30,
        EmitterDescrContinuous{
            ParticleType{
                Lifetime<Random>{.lifetime = {0.4f, 0.5f}},
                Position<Constant, Constant>{.x = {0.0f}, .y = {0.0f}},
                Velocity<Polar, Polar>{.polar = {150.0f, 250.0f, 1.4137167f, 1.7278761f}},
                Acceleration<Constant, Constant>{.x = {0.0f}, .y = {-300.0f}},
                Colour{.colour = {255, 255, 160}},
                Size{.start = 2.0f, .end = 2.0f},
            },
            1.5f,
        },
    },
};
inline constexpr Effect painted_comet{
    "painted comet",
    Parent{
        EmitterDescrContinuous{
            ParticleType{
                Lifetime<Constant>{.lifetime = {0.8f}},
                Velocity<Random, Random>{.x = {-80.0f, 80.0f}, .y = {40.0f, 120.0f}},
                Colour{.colour = {255, 255, 255}},
                Size{.start = 3.0f, .end = 2.0f},
            },
            3.0f,
        },
        Trail{
            ParticleType{
                Lifetime<Random>{.lifetime = {0.2f, 0.5f}},
                Velocity<Constant, Constant>{.x = {0.0f}, .y = {0.0f}},
                ColourOverLife{ColourStop{0.0f, {255, 200, 80}}, ColourStop{1.0f, {80, 0, 160, 0}}},
                Blend::additive,
            },
            40.0f,
            Inherit{.velocity = 0.2f},
        },
    },
};
}  // namespace painted_detail

using painted_detail::painted_comet;
using painted_detail::painted_fire;
using painted_detail::painted_firework;
using painted_detail::painted_sparks;

inline constexpr std::array<std::string_view, 3> painted_names{painted_sparks.name, painted_fire.name,
                                                               painted_firework.name};

}  // namespace test
