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

#include <type_traits>

namespace particles::detail::catalogue {

// Each definition is written once, as a value: its descriptor and particle
// types are deduced from it (DescriptorOf names them where needed). Fields of
// the descriptors in order: EmitterDescrContinuous{type, rate},
// EmitterDescrOnDeath{type, count, parent}.

// -- "example": a three-generation chain and an independent emitter ---------

inline constexpr SystemDefinition example{
    "example",
    EmitterDescrOnDeath{
        ExampleParticleType{0.6f, 1.5f, -2.0f, 2.0f, -30.0f, 30.0f},
        1,
        EmitterDescrOnDeath{
            ExampleParticleType{0.6f, 1.5f, -2.0f, 2.0f, -30.0f, 30.0f},
            3,
            EmitterDescrContinuous{ExampleParticleType{0.5f, 1.2f, -4.0f, 4.0f, -50.0f, 50.0f}, 5.0f},
        },
    },
    EmitterDescrContinuous{ExampleParticleType{0.4f, 0.8f, -20.0f, 20.0f, -70.0f, 70.0f}, 10.0f},
};

// -- "fire" ------------------------------------------------------------------

inline constexpr SystemDefinition fire{
    "fire",
    EmitterDescrContinuous{
        ParticleType{
            LifetimeImpl<Random>{.lifetime = {0.2f, 0.8f}},
            PositionImpl<Random, Random>{.x = {-2.0f, 2.0f}, .y = {-2.0f, 2.0f}},
            VelocityImpl<Random, Random>{.x = {-4.0f, 4.0f}, .y = {0.0f, 50.0f}},
        },
        20.0f,
    },
};

// -- "sparks" ----------------------------------------------------------------

inline constexpr SystemDefinition sparks{
    "sparks",
    EmitterDescrContinuous{
        ParticleType{
            LifetimeImpl<Random>{.lifetime = {0.2f, 0.4f}},
            PositionImpl<Random, Random>{.x = {-4.0f, 4.0f}, .y = {-4.0f, 4.0f}},
            VelocityImpl<Random, Random>{.x = {-200.0f, 200.0f}, .y = {-200.0f, 200.0f}},
            AccelerationImpl<Constant, Constant>{.x = {0.5f}, .y = {-1500.0f}},
            DragImpl<Constant, Constant>{.x = {3.0f}, .y = {3.0f}},
        },
        120.0f,
    },
};

// -- "swarm": particles start at rest and are pushed in a random direction --

inline constexpr SystemDefinition swarm{
    "swarm",
    EmitterDescrContinuous{
        ParticleType{
            LifetimeImpl<Constant>{.lifetime = {1.0f}},
            PositionImpl<Random, Random>{.x = {-7.5f, 7.5f}, .y = {-7.5f, 7.5f}},
            // 6.2831855 is two pi in single precision: the full circle.
            AccelerationImpl<Polar, Polar>{.polar = {0.0f, 15.0f, 0.0f, 6.2831855f}},
            DragImpl<Constant, Constant>{.x = {0.5f}, .y = {0.5f}},
        },
        20.0f,
    },
};

// -- "rain" ------------------------------------------------------------------

inline constexpr SystemDefinition rain{
    "rain",
    EmitterDescrContinuous{
        ParticleType{
            LifetimeImpl<Constant>{.lifetime = {1.0f}},
            PositionImpl<Random, Constant>{.x = {-20.0f, 0.0f}, .y = {10.0f}},
            VelocityImpl<Random, Random>{.x = {75.0f, 85.0f}, .y = {-410.0f, -390.0f}},
        },
        40.0f,
    },
};

// -- "firework": rockets that burst into 100 particles where they die -------

inline constexpr SystemDefinition firework{
    "firework",
    EmitterDescrOnDeath{
        ParticleType{
            LifetimeImpl<Random>{.lifetime = {0.6f, 0.9f}},
            VelocityImpl<Polar, Polar>{.polar = {150.0f, 200.0f, 0.0f, 6.2831855f}},
            AccelerationImpl<Constant, Constant>{.x = {0.0f}, .y = {-100.0f}},
            DragImpl<Constant, Constant>{.x = {2.0f}, .y = {2.0f}},
        },
        100,
        EmitterDescrContinuous{
            ParticleType{
                LifetimeImpl<Random>{.lifetime = {0.4f, 0.5f}},
                PositionImpl<Constant, Constant>{.x = {0.0f}, .y = {0.0f}},
                // 81 to 99 degrees: within 9 degrees of straight up.
                VelocityImpl<Polar, Polar>{.polar = {250.0f, 350.0f, 1.4137167f, 1.7278761f}},
                AccelerationImpl<Constant, Constant>{.x = {0.0f}, .y = {-300.0f}},
            },
            0.75f,
        },
    },
};

// -- The deduced types, by name, for the tests and tools that look inside ----

using ExampleDefinition = std::remove_const_t<decltype(example)>;
using ExampleChain = DescriptorOf<example, 0>;
using ExampleSide = DescriptorOf<example, 1>;
using FireEmitter = DescriptorOf<fire>;
using FireParticle = decltype(FireEmitter::type);
using SparksEmitter = DescriptorOf<sparks>;
using SparksParticle = decltype(SparksEmitter::type);
using SwarmEmitter = DescriptorOf<swarm>;
using SwarmParticle = decltype(SwarmEmitter::type);
using RainEmitter = DescriptorOf<rain>;
using RainParticle = decltype(RainEmitter::type);
using FireworkDefinition = std::remove_const_t<decltype(firework)>;
using FireworkEmitter = DescriptorOf<firework>;
using BurstParticle = decltype(FireworkEmitter::type);
using RocketEmitter = decltype(FireworkEmitter::parent);
using RocketParticle = decltype(RocketEmitter::type);

}  // namespace particles::detail::catalogue
