#pragma once
// The four effects of this example, defined the way a client of the
// installed package defines its own: constants composed from the library's
// components and emitters. This header needs the definition language alone;
// main.cpp compiles the effects into a program, plugin.cpp into a plugin for
// flarebox and emberfx-render.
//
//   "fountain"   a jet of water in colour, braked by the air and pulled back
//   "explosion"  one burst where it is spawned: a ring of flame, sparks and
//                embers that trail smoke and pop; it ends by itself
//   "comet"      a head every two seconds that trails a fading tail
//   "wisp"       a glow made to be moved: main.cpp moves it as it runs, and
//                flarebox --move-instances lets you drag it

#include <particles/effect.h>

namespace own {

using particles::Acceleration;
using particles::Blend;
using particles::Burst;
using particles::Colour;
using particles::ColourBetween;
using particles::ColourOverLife;
using particles::ColourStop;
using particles::Constant;
using particles::Disc;
using particles::Drag;
using particles::Effect;
using particles::EmitterDescrContinuous;
using particles::Fade;
using particles::Inherit;
using particles::Lifetime;
using particles::OnDeath;
using particles::Parent;
using particles::ParticleType;
using particles::Polar;
using particles::Position;
using particles::Random;
using particles::RandomCount;
using particles::Ring;
using particles::Size;
using particles::Timing;
using particles::Trail;
using particles::Velocity;

// 6.2831855 is two pi in single precision: the full circle.
inline constexpr float full_turn = 6.2831855f;

// "fountain": water thrown almost straight up, white where it leaves the
// spout, deep blue as it falls, in drops that shrink from 2 pixels to 1.
inline constexpr Effect fountain{
    "fountain",
    EmitterDescrContinuous{
        ParticleType{
            Lifetime<Random>{.lifetime = {1.6f, 2.2f}},
            Position<Random, Constant>{.x = {-2.0f, 2.0f}, .y = {0.0f}},
            // 75 to 105 degrees: within 15 degrees of straight up.
            Velocity<Polar>{.polar = {200.0f, 220.0f, 1.3089969f, 1.8325957f}},
            Acceleration<Constant>{.x = {0.0f}, .y = {-240.0f}},
            // Acceleration before drag: gravity first, then the air brakes
            // the new velocity (the order of the components is the order of
            // the steps).
            Drag<Constant>{.x = {1.0f}, .y = {1.0f}},
            ColourOverLife{ColourStop{0.0f, {230, 250, 255}}, ColourStop{0.35f, {90, 170, 255}},
                           ColourStop{1.0f, {20, 50, 160, 96}}},
            Size{.start = 2.0f, .end = 1.0f},
        },
        120.0f,  // drops a second
    },
};

// "explosion": everything in the first update after the spawn, nothing
// after: a ring of 32 flames, 80 to 120 sparks that cool from white to red,
// and 6 embers that fall, trail smoke and pop where they die. Once the last
// of them is gone the instance ends by itself.
inline constexpr Effect explosion{
    "explosion",
    Burst{
        ParticleType{
            Lifetime<Random>{.lifetime = {0.5f, 0.6f}},
            Velocity<Ring<Random>>{.ring = {.count = 32, .magnitude = {110.0f, 120.0f}}},
            Drag<Constant>{.x = {2.5f}, .y = {2.5f}},
            Colour{.colour = {255, 150, 40}},
            Fade{},
            Size{.start = 3.0f, .end = 1.0f},
            Blend::additive,
        },
        32,
    },
    Burst{
        ParticleType{
            Lifetime<Random>{.lifetime = {0.3f, 0.8f}},
            Position<Disc>{.disc = {.radius_max = 4.0f}},
            Velocity<Polar>{.polar = {60.0f, 220.0f, 0.0f, full_turn}},
            Drag<Constant>{.x = {3.0f}, .y = {3.0f}},
            ColourOverLife{ColourStop{0.0f, {255, 255, 220}}, ColourStop{0.3f, {255, 200, 60}},
                           ColourStop{1.0f, {200, 30, 0, 0}}},
            Blend::additive,
        },
        RandomCount{80, 120},
    },
    Parent{
        Burst{
            ParticleType{
                Lifetime<Random>{.lifetime = {0.9f, 1.3f}},
                Velocity<Polar>{.polar = {60.0f, 110.0f, 0.3f, 2.8f}},
                Acceleration<Constant>{.x = {0.0f}, .y = {-150.0f}},
                Colour{.colour = {255, 220, 120}},
                Size{.start = 2.0f, .end = 2.0f},
            },
            6,
        },
        // Smoke left behind: grey, fading, carried a little by the ember.
        Trail{
            ParticleType{
                Lifetime<Random>{.lifetime = {0.3f, 0.5f}},
                Velocity<Random, Random>{.x = {-4.0f, 4.0f}, .y = {0.0f, 8.0f}},
                ColourBetween{.from = {90, 90, 90, 160}, .to = {150, 140, 130, 160}},
                Fade{},
            },
            40.0f,
            Inherit{.velocity = 0.2f},
        },
        // The pop: a small ring of 12 where each ember dies.
        OnDeath{
            ParticleType{
                Lifetime<Constant>{.lifetime = {0.3f}},
                Velocity<Ring<Constant>>{.ring = {.count = 12, .magnitude = {40.0f}}},
                Colour{.colour = {255, 240, 200}},
                Fade{},
                Blend::additive,
            },
            12,
        },
    },
};

// "comet": a head every two seconds (the first at once) that lives two and
// a half, flying right and leaving a tail of 60 particles a second that fade from cyan to deep blue;
// where a head dies it breaks into 20 pieces.
inline constexpr Effect comet{
    "comet",
    Parent{
        EmitterDescrContinuous{
            ParticleType{
                Lifetime<Constant>{.lifetime = {2.5f}},
                Velocity<Random, Random>{.x = {60.0f, 80.0f}, .y = {-10.0f, 10.0f}},
                Colour{.colour = {255, 255, 255}},
                Size{.start = 3.0f, .end = 2.0f},
            },
            0.5f,
            Timing{.first_at_once = true},
        },
        Trail{
            ParticleType{
                Lifetime<Random>{.lifetime = {0.4f, 0.7f}},
                Velocity<Random, Random>{.x = {-6.0f, 6.0f}, .y = {-6.0f, 6.0f}},
                ColourOverLife{ColourStop{0.0f, {180, 255, 255}}, ColourStop{1.0f, {20, 40, 200, 0}}},
                Size{.start = 2.0f, .end = 1.0f},
                Blend::additive,
            },
            60.0f,
            // A tail that lags behind the head: a fifth of its velocity.
            Inherit{.velocity = 0.2f},
        },
        OnDeath{
            ParticleType{
                Lifetime<Random>{.lifetime = {0.4f, 0.8f}},
                Velocity<Polar>{.polar = {10.0f, 30.0f, 0.0f, full_turn}},
                Colour{.colour = {180, 255, 255}},
                Fade{},
            },
            20,
        },
    },
};

// "wisp": a soft green glow from a disc around its point, 90 particles a
// second, each a mix of two greens that rises a little and fades. It stays
// where it is unless moved: its later particles start from the new point.
inline constexpr Effect wisp{
    "wisp",
    EmitterDescrContinuous{
        ParticleType{
            Lifetime<Random>{.lifetime = {0.6f, 1.0f}},
            Position<Disc>{.disc = {.radius_max = 5.0f}},
            Velocity<Random, Random>{.x = {-8.0f, 8.0f}, .y = {6.0f, 20.0f}},
            ColourBetween{.from = {80, 255, 120}, .to = {200, 255, 80}},
            Fade{.start = 0.9f, .end = 0.0f},
            Size{.start = 2.0f, .end = 1.0f},
            Blend::additive,
        },
        90.0f,
    },
};

}  // namespace own
