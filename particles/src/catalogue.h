#pragma once
// The library's named effects: one constant definition each, in read-only
// static storage, and the function that registers them all.

#include "components.h"
#include "emitter_descriptors.h"
#include "example_particle.h"
#include "parameters.h"
#include "particle_type.h"
#include "register_catalogue.h"
#include "system_definition.h"

namespace particles::detail::catalogue {

// -- "example": a three-generation chain and an independent emitter ---------

using ExampleChain = EmitterDescrOnDeath<ExampleParticleType,
                                         EmitterDescrOnDeath<ExampleParticleType, EmitterDescrContinuous<ExampleParticleType>>>;
using ExampleSide = EmitterDescrContinuous<ExampleParticleType>;
using ExampleDefinition = SystemDefinition<ExampleChain, ExampleSide>;

inline constexpr ExampleDefinition example{
    "example",
    {
        ExampleChain{
            .type = {0.6f, 1.5f, -2.0f, 2.0f, -30.0f, 30.0f},
            .count = 1,
            .parent =
                {
                    .type = {0.6f, 1.5f, -2.0f, 2.0f, -30.0f, 30.0f},
                    .count = 3,
                    .parent = {.type = {0.5f, 1.2f, -4.0f, 4.0f, -50.0f, 50.0f}, .rate = 5.0f},
                },
        },
        ExampleSide{.type = {0.4f, 0.8f, -20.0f, 20.0f, -70.0f, 70.0f}, .rate = 10.0f},
    },
};

// -- "fire" ------------------------------------------------------------------

using FireParticle = ParticleType<LifetimeImpl<Random>, PositionImpl<Random, Random>, VelocityImpl<Random, Random>>;
using FireEmitter = EmitterDescrContinuous<FireParticle>;
using FireDefinition = SystemDefinition<FireEmitter>;

inline constexpr FireDefinition fire{
    "fire",
    {FireEmitter{
        .type = FireParticle{
            LifetimeImpl<Random>{.lifetime = {0.2f, 0.8f}},
            PositionImpl<Random, Random>{.x = {-2.0f, 2.0f}, .y = {-2.0f, 2.0f}},
            VelocityImpl<Random, Random>{.x = {-4.0f, 4.0f}, .y = {0.0f, 50.0f}},
        },
        .rate = 20.0f,
    }},
};

// -- "sparks" ----------------------------------------------------------------

using SparksParticle = ParticleType<LifetimeImpl<Random>, PositionImpl<Random, Random>, VelocityImpl<Random, Random>,
                                    AccelerationImpl<Constant, Constant>, DragImpl<Constant, Constant>>;
using SparksEmitter = EmitterDescrContinuous<SparksParticle>;
using SparksDefinition = SystemDefinition<SparksEmitter>;

inline constexpr SparksDefinition sparks{
    "sparks",
    {SparksEmitter{
        .type = SparksParticle{
            LifetimeImpl<Random>{.lifetime = {0.2f, 0.4f}},
            PositionImpl<Random, Random>{.x = {-4.0f, 4.0f}, .y = {-4.0f, 4.0f}},
            VelocityImpl<Random, Random>{.x = {-200.0f, 200.0f}, .y = {-200.0f, 200.0f}},
            AccelerationImpl<Constant, Constant>{.x = {0.5f}, .y = {-1500.0f}},
            DragImpl<Constant, Constant>{.x = {3.0f}, .y = {3.0f}},
        },
        .rate = 120.0f,
    }},
};

// -- "swarm": particles start at rest and are pushed in a random direction --

using SwarmParticle = ParticleType<LifetimeImpl<Constant>, PositionImpl<Random, Random>, AccelerationImpl<Polar, Polar>,
                                   DragImpl<Constant, Constant>>;
using SwarmEmitter = EmitterDescrContinuous<SwarmParticle>;
using SwarmDefinition = SystemDefinition<SwarmEmitter>;

inline constexpr SwarmDefinition swarm{
    "swarm",
    {SwarmEmitter{
        .type = SwarmParticle{
            LifetimeImpl<Constant>{.lifetime = {1.0f}},
            PositionImpl<Random, Random>{.x = {-7.5f, 7.5f}, .y = {-7.5f, 7.5f}},
            // 6.2831855 is two pi in single precision: the full circle.
            AccelerationImpl<Polar, Polar>{.polar = {0.0f, 15.0f, 0.0f, 6.2831855f}},
            DragImpl<Constant, Constant>{.x = {0.5f}, .y = {0.5f}},
        },
        .rate = 20.0f,
    }},
};

// -- "rain" ------------------------------------------------------------------

using RainParticle = ParticleType<LifetimeImpl<Constant>, PositionImpl<Random, Constant>, VelocityImpl<Random, Random>>;
using RainEmitter = EmitterDescrContinuous<RainParticle>;
using RainDefinition = SystemDefinition<RainEmitter>;

inline constexpr RainDefinition rain{
    "rain",
    {RainEmitter{
        .type = RainParticle{
            LifetimeImpl<Constant>{.lifetime = {1.0f}},
            PositionImpl<Random, Constant>{.x = {-20.0f, 0.0f}, .y = {10.0f}},
            VelocityImpl<Random, Random>{.x = {75.0f, 85.0f}, .y = {-410.0f, -390.0f}},
        },
        .rate = 40.0f,
    }},
};

// -- "firework": rockets that burst into 100 particles where they die -------

using RocketParticle = ParticleType<LifetimeImpl<Random>, PositionImpl<Constant, Constant>, VelocityImpl<Polar, Polar>,
                                    AccelerationImpl<Constant, Constant>>;
using BurstParticle =
    ParticleType<LifetimeImpl<Random>, VelocityImpl<Polar, Polar>, AccelerationImpl<Constant, Constant>, DragImpl<Constant, Constant>>;
using RocketEmitter = EmitterDescrContinuous<RocketParticle>;
using FireworkEmitter = EmitterDescrOnDeath<BurstParticle, RocketEmitter>;
using FireworkDefinition = SystemDefinition<FireworkEmitter>;

inline constexpr FireworkDefinition firework{
    "firework",
    {FireworkEmitter{
        .type = BurstParticle{
            LifetimeImpl<Random>{.lifetime = {0.6f, 0.9f}},
            VelocityImpl<Polar, Polar>{.polar = {150.0f, 200.0f, 0.0f, 6.2831855f}},
            AccelerationImpl<Constant, Constant>{.x = {0.0f}, .y = {-100.0f}},
            DragImpl<Constant, Constant>{.x = {2.0f}, .y = {2.0f}},
        },
        .count = 100,
        .parent =
            RocketEmitter{
                .type = RocketParticle{
                    LifetimeImpl<Random>{.lifetime = {0.4f, 0.5f}},
                    PositionImpl<Constant, Constant>{.x = {0.0f}, .y = {0.0f}},
                    // 81 to 99 degrees: within 9 degrees of straight up.
                    VelocityImpl<Polar, Polar>{.polar = {250.0f, 350.0f, 1.4137167f, 1.7278761f}},
                    AccelerationImpl<Constant, Constant>{.x = {0.0f}, .y = {-300.0f}},
                },
                .rate = 0.75f,
            },
    }},
};

}  // namespace particles::detail::catalogue
