#pragma once
// The worked example of docs/writing-an-effect.md: a seventh effect, compiled
// here next to the library's catalogue without changing it. The text between
// the two marker lines must appear verbatim in the guide; a test checks it.

#include "catalogue.h"

namespace particles::detail::catalogue {

// guide: fountain begin
// -- "fountain": drops thrown up in a cone, splashing where they come down ---

using DropParticle = ParticleType<LifetimeImpl<Random>, PositionImpl<Random, Constant>, VelocityImpl<Polar, Polar>,
                                  AccelerationImpl<Constant, Constant>>;
using SplashParticle = ParticleType<LifetimeImpl<Constant>, VelocityImpl<Polar, Polar>, DragImpl<Constant, Constant>>;
using DropEmitter = EmitterDescrContinuous<DropParticle>;
using FountainEmitter = EmitterDescrOnDeath<SplashParticle, DropEmitter>;
using FountainDefinition = SystemDefinition<FountainEmitter>;

inline constexpr FountainDefinition fountain{
    "fountain",
    {FountainEmitter{
        .type = SplashParticle{
            LifetimeImpl<Constant>{.lifetime = {0.3f}},
            // 3.1415927 is pi in single precision: the upper half circle.
            VelocityImpl<Polar, Polar>{.polar = {20.0f, 40.0f, 0.0f, 3.1415927f}},
            DragImpl<Constant, Constant>{.x = {3.0f}, .y = {3.0f}},
        },
        .count = 5,
        .parent =
            DropEmitter{
                .type = DropParticle{
                    LifetimeImpl<Random>{.lifetime = {1.3f, 1.5f}},
                    PositionImpl<Random, Constant>{.x = {-1.5f, 1.5f}, .y = {0.0f}},
                    // 80 to 100 degrees: within 10 degrees of straight up.
                    VelocityImpl<Polar, Polar>{.polar = {150.0f, 170.0f, 1.3962634f, 1.7453293f}},
                    AccelerationImpl<Constant, Constant>{.x = {0.0f}, .y = {-220.0f}},
                },
                .rate = 30.0f,
            },
    }},
};
// guide: fountain end

}  // namespace particles::detail::catalogue
