#pragma once
// Effects with a look, as a client writes them: "painted sparks", the
// catalogue's "sparks" with a colour gradient over its life that fades out
// and a size from 2 pixels down to 1, for the benchmarks and the tests.

#include <particles/catalogue.h>
#include <particles/effect.h>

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
}  // namespace painted_detail

using painted_detail::painted_sparks;

}  // namespace test
