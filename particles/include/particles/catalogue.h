#pragma once
// The library's six named effects, written in the definition language of
// particles/effect.h as any client writes its own: one constant definition
// each. The library registers its own copy of them in every simulation, in
// this order: "example", "fire", "sparks", "swarm", "rain", "firework".
// Fields of the descriptors in order: EmitterDescrContinuous{type, rate},
// EmitterDescrOnDeath{type, count, parent}.

#include <particles/effect.h>

#include <type_traits>

namespace particles::catalogue {

// -- "example": a three-generation chain and an independent emitter ---------

inline constexpr Effect example{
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

inline constexpr Effect fire{
    "fire",
    EmitterDescrContinuous{
        ParticleType{
            Lifetime<Random>{.lifetime = {0.2f, 0.8f}},
            Position<Random, Random>{.x = {-2.0f, 2.0f}, .y = {-2.0f, 2.0f}},
            Velocity<Random, Random>{.x = {-4.0f, 4.0f}, .y = {0.0f, 50.0f}},
        },
        20.0f,
    },
};

// -- "sparks" ----------------------------------------------------------------

inline constexpr Effect sparks{
    "sparks",
    EmitterDescrContinuous{
        ParticleType{
            Lifetime<Random>{.lifetime = {0.2f, 0.4f}},
            Position<Random, Random>{.x = {-4.0f, 4.0f}, .y = {-4.0f, 4.0f}},
            Velocity<Random, Random>{.x = {-200.0f, 200.0f}, .y = {-200.0f, 200.0f}},
            Acceleration<Constant, Constant>{.x = {0.5f}, .y = {-1500.0f}},
            Drag<Constant, Constant>{.x = {3.0f}, .y = {3.0f}},
        },
        120.0f,
    },
};

// -- "swarm": particles start at rest and are pushed in a random direction --

inline constexpr Effect swarm{
    "swarm",
    EmitterDescrContinuous{
        ParticleType{
            Lifetime<Constant>{.lifetime = {1.0f}},
            Position<Random, Random>{.x = {-7.5f, 7.5f}, .y = {-7.5f, 7.5f}},
            // 6.2831855 is two pi in single precision: the full circle.
            Acceleration<Polar, Polar>{.polar = {0.0f, 15.0f, 0.0f, 6.2831855f}},
            Drag<Constant, Constant>{.x = {0.5f}, .y = {0.5f}},
        },
        20.0f,
    },
};

// -- "rain" ------------------------------------------------------------------

inline constexpr Effect rain{
    "rain",
    EmitterDescrContinuous{
        ParticleType{
            Lifetime<Constant>{.lifetime = {1.0f}},
            Position<Random, Constant>{.x = {-20.0f, 0.0f}, .y = {10.0f}},
            Velocity<Random, Random>{.x = {75.0f, 85.0f}, .y = {-410.0f, -390.0f}},
        },
        40.0f,
    },
};

// -- "firework": rockets that burst into 100 particles where they die -------

inline constexpr Effect firework{
    "firework",
    EmitterDescrOnDeath{
        ParticleType{
            Lifetime<Random>{.lifetime = {0.6f, 0.9f}},
            Velocity<Polar, Polar>{.polar = {150.0f, 200.0f, 0.0f, 6.2831855f}},
            Acceleration<Constant, Constant>{.x = {0.0f}, .y = {-100.0f}},
            Drag<Constant, Constant>{.x = {2.0f}, .y = {2.0f}},
        },
        100,
        EmitterDescrContinuous{
            ParticleType{
                Lifetime<Random>{.lifetime = {0.4f, 0.5f}},
                Position<Constant, Constant>{.x = {0.0f}, .y = {0.0f}},
                // 81 to 99 degrees: within 9 degrees of straight up.
                Velocity<Polar, Polar>{.polar = {250.0f, 350.0f, 1.4137167f, 1.7278761f}},
                Acceleration<Constant, Constant>{.x = {0.0f}, .y = {-300.0f}},
            },
            0.75f,
        },
    },
};

// -- The deduced types, by name, for the tests and tools that look inside ----

using detail::DescriptorOf;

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

}  // namespace particles::catalogue

namespace particles::detail {
namespace catalogue = particles::catalogue;
}
