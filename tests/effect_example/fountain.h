#pragma once
// The worked example of docs/writing-an-effect.md, a header of effect
// definitions as a client of the installed package writes one: it sees the
// public headers alone. The text between the two marker lines must appear
// verbatim in the guide; a test checks it.

// guide: fountain begin
#include <particles/effect.h>

namespace my {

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

// -- "fountain": drops thrown up in a cone, splashing where they come down ---

inline constexpr Effect fountain{
    "fountain",
    EmitterDescrOnDeath{
        // The splash: five where each drop dies.
        ParticleType{
            Lifetime<Constant>{.lifetime = {0.3f}},
            // 3.1415927 is pi in single precision: the upper half circle.
            Velocity<Polar, Polar>{.polar = {20.0f, 40.0f, 0.0f, 3.1415927f}},
            Drag<Constant, Constant>{.x = {3.0f}, .y = {3.0f}},
        },
        5,
        // The drops: 30 a second from the nozzle.
        EmitterDescrContinuous{
            ParticleType{
                Lifetime<Random>{.lifetime = {1.3f, 1.5f}},
                Position<Random, Constant>{.x = {-1.5f, 1.5f}, .y = {0.0f}},
                // 80 to 100 degrees: within 10 degrees of straight up.
                Velocity<Polar, Polar>{.polar = {150.0f, 170.0f, 1.3962634f, 1.7453293f}},
                Acceleration<Constant, Constant>{.x = {0.0f}, .y = {-220.0f}},
            },
            30.0f,
        },
    },
};

}  // namespace my
// guide: fountain end

namespace my {

// The types the definition deduces, named for the test.
using FountainEmitter = particles::detail::DescriptorOf<fountain>;
using SplashParticle = decltype(FountainEmitter::type);
using DropParticle = decltype(FountainEmitter::parent.type);

}  // namespace my
