#pragma once
// How a particle's pixels go onto the surface: the blend of a particle type
// (a component of a ParticleType, effect/appearance.h) and of a particle as
// read_particle_looks hands it over (particles/simulation.h).
//
// The arithmetic is on the surface's 8-bit channels, in whole numbers, so
// that every build gives the same pixels. With the particle's colour s (red,
// green, blue), its alpha a and a channel d of the pixel below, each
// quotient rounded to the nearest whole number ((n + 127) / 255 in integer
// division):
//   over      each colour channel (s * a + d * (255 - a)) / 255, and the
//             pixel's alpha (255 * a + d * (255 - a)) / 255; an opaque
//             colour (a = 255) replaces the pixel, as a plain particle's
//             white does;
//   additive  each colour channel d + s * a / 255, and the alpha d + a,
//             each at most 255.

#include <cstdint>

namespace particles {

enum class BlendMode : std::uint8_t {
    over = 0,
    additive = 1,
};

// The blend component: `Blend::over` (what a particle type without one
// uses) or `Blend::additive`, written among a ParticleType's components.
struct Blend {
    BlendMode mode;

    static const Blend over;
    static const Blend additive;
};

inline constexpr Blend Blend::over{BlendMode::over};
inline constexpr Blend Blend::additive{BlendMode::additive};

}  // namespace particles
