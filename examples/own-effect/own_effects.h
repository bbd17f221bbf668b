#pragma once
// The two effects of this example, defined the way a client of the installed
// package defines its own: constants composed from the library's components.
// This header needs the definition language alone; main.cpp compiles the
// effects into a program, plugin.cpp into a plugin for flarebox and
// emberfx-render.

#include <particles/effect.h>

namespace own {

using particles::Acceleration;
using particles::Constant;
using particles::Drag;
using particles::Effect;
using particles::EmitterDescrContinuous;
using particles::EmitterDescrOnDeath;
using particles::Lifetime;
using particles::ParticleType;
using particles::Polar;
using particles::Position;
using particles::Random;
using particles::Velocity;

// "geyser": a jet of water thrown almost straight up, braked by the air and
// pulled back by gravity, so that it spreads at the top and falls back as a
// widening spray.
inline constexpr Effect geyser{
    "geyser",
    EmitterDescrContinuous{
        ParticleType{
            Lifetime<Random>{.lifetime = {1.6f, 2.2f}},
            Position<Random, Constant>{.x = {-2.0f, 2.0f}, .y = {0.0f}},
            // 75 to 105 degrees: within 15 degrees of straight up.
            Velocity<Polar, Polar>{.polar = {200.0f, 220.0f, 1.3089969f, 1.8325957f}},
            Acceleration<Constant, Constant>{.x = {0.0f}, .y = {-240.0f}},
            // Acceleration before drag: gravity first, then the air brakes
            // the new velocity (the order of the components is the order of
            // the steps).
            Drag<Constant, Constant>{.x = {1.0f}, .y = {1.0f}},
        },
        120.0f,  // drops a second
    },
};

// "cascade": a rocket a second climbs and bursts into a ring of twelve; each
// of those bursts into three sparkles, and each sparkle into two embers that
// drift down: a chain of bursts three levels deep.
inline constexpr Effect cascade{
    "cascade",
    // Level three: two embers where each sparkle dies.
    EmitterDescrOnDeath{
        ParticleType{
            Lifetime<Random>{.lifetime = {0.6f, 1.0f}},
            Velocity<Random, Random>{.x = {-6.0f, 6.0f}, .y = {-16.0f, -6.0f}},
            Drag<Constant, Constant>{.x = {1.0f}, .y = {0.5f}},
        },
        2,
        // Level two: three sparkles where each piece of the ring dies.
        EmitterDescrOnDeath{
            ParticleType{
                Lifetime<Random>{.lifetime = {0.3f, 0.5f}},
                // A whole circle: 6.2831855 is two pi in single precision.
                Velocity<Polar, Polar>{.polar = {20.0f, 40.0f, 0.0f, 6.2831855f}},
                Acceleration<Constant, Constant>{.x = {0.0f}, .y = {-40.0f}},
            },
            3,
            // Level one: a ring of twelve where each rocket dies.
            EmitterDescrOnDeath{
                ParticleType{
                    Lifetime<Random>{.lifetime = {0.5f, 0.7f}},
                    Velocity<Polar, Polar>{.polar = {60.0f, 80.0f, 0.0f, 6.2831855f}},
                    Drag<Constant, Constant>{.x = {1.5f}, .y = {1.5f}},
                },
                16,
                // The rockets, one a second from the spawn point.
                EmitterDescrContinuous{
                    ParticleType{
                        Lifetime<Constant>{.lifetime = {1.0f}},
                        Position<Random, Constant>{.x = {-2.0f, 2.0f}, .y = {0.0f}},
                        Velocity<Random, Random>{.x = {-15.0f, 15.0f}, .y = {140.0f, 160.0f}},
                        Acceleration<Constant, Constant>{.x = {0.0f}, .y = {-60.0f}},
                    },
                    1.0f,
                },
            },
        },
    },
};

}  // namespace own
