#pragma once
// The language of effect definitions: everything a definition of an effect
// is written with, and nothing that runs one. Including it pulls in no
// threads, stores, pools or <random>; to make a simulation of the effects
// defined, see particles/effects.h.
//
// An effect is a constant value, composed at compile time:
//
//   inline constexpr particles::Effect fountain{
//       "fountain",
//       particles::EmitterDescrContinuous{
//           particles::ParticleType{
//               particles::Lifetime<particles::Random>{.lifetime = {1.0f, 1.5f}},
//               particles::Velocity<particles::Random, particles::Random>{.x = {-20.0f, 20.0f},
//                                                                         .y = {80.0f, 120.0f}},
//               particles::Acceleration<particles::Constant, particles::Constant>{.x = {0.0f},
//                                                                                 .y = {-120.0f}},
//               particles::Drag<particles::Constant, particles::Constant>{.x = {0.5f}, .y = {0.5f}},
//           },
//           60.0f,  // particles a second
//       },
//   };
//
// The parts, each documented in its own header:
//   parameter kinds     Constant, Random (a scalar per axis); and for both
//                       axes at once: Polar (a random length and angle),
//                       Ring<M> (evenly spaced angles: particle k of an
//                       emitter at angle_start + k * angle_span / count, a
//                       magnitude M, Constant or Random), Disc (a point
//                       uniform by area between two radii), Line (a point
//                       uniform between two ends)         effect/parameters.h
//   components          Lifetime<K> (always first), Position<X, Y> (an offset
//                       from the spawn point), Velocity<X, Y>,
//                       Acceleration<X, Y>, Drag<X, Y>; one kind written
//                       once is both axes' (Position<Disc>, Velocity<Random>);
//                       Ring, Disc and Line are not kinds of Drag
//                                                           effect/components.h
//   appearance          Colour{.colour}, ColourBetween{.from, .to},
//                       ColourOverLife{ColourStop{life, colour}...},
//                       Size{.start, .end}, Fade{.start, .end}, colours
//                       as Rgba{r, g, b, a} (whole numbers, 0 to 255),
//                       and Blend::over or Blend::additive, among the
//                       components of a ParticleType; without them a
//                       particle is one white pixel     effect/appearance.h,
//                                                       effect/blend.h
//   particle types      ParticleType{components...}         effect/particle_type.h
//                       or a hand-written type that meets the contract of
//                       effect/particle_contract.h, as ExampleParticleType
//                       does (effect/example_particle.h)
//   emitter descriptors EmitterDescrContinuous{type, rate} and
//                       EmitterDescrOnDeath{type, count, parent}, where
//                       parent is another descriptor: chains of any depth;
//                       EmitterDescrContinuous{type, rate, Timing{.delay,
//                       .duration, .first_at_once}}, a Random rate drawn per
//                       instance, Burst{type, count} (a RandomCount drawn per
//                       instance); Parent{emitter, children...} with the
//                       children OnDeath{type, count} and Trail{type, rate}
//                       (particles a second from every living parent), each
//                       with an optional Inherit{.velocity = fraction}, and
//                       Parents of them: trees of any depth
//                                                           effect/emitter_descriptors.h
//   the definition      Effect{"name", descriptors...}      effect/definition.h
//
// A mistake in a definition is a compile error whose first line says what is
// wrong ("Polar must be used for both axes or for neither", "the first
// component of a ParticleType must be a Lifetime", ...). A mistake in its
// values (a Random with one value, a lifetime that can be 0, a NaN, a
// negative rate, ...) makes the Effect not a constant expression, and the
// error or its first note names it after the component as written
// ("Lifetime_a_Random_needs_both_min_and_max"; effect/refusals.h), and so
// are the values of the appearance components ("ColourOverLife_stops_must_
// be_in_order_of_life", "Size_a_size_must_be_from_1_to_64_pixels", ...).
//
// What exactness asks of the code that compiles a definition: IEEE single
// precision as the compiler gives it by default, no -ffast-math (refused
// below) and no contraction of a * b + c into one instruction
// (-ffp-contract=off, which the package's CMake functions set).

#include <particles/effect/appearance.h>
#include <particles/effect/blend.h>
#include <particles/effect/components.h>
#include <particles/effect/definition.h>
#include <particles/effect/emitter_descriptors.h>
#include <particles/effect/example_particle.h>
#include <particles/effect/parameters.h>
#include <particles/effect/particle_contract.h>
#include <particles/effect/particle_type.h>
#include <particles/version.h>

#if defined(__FAST_MATH__)
#    error "emberfx effects must not be compiled with -ffast-math: it changes the particles they make"
#endif

namespace particles {

// The components under their short names. A two-axis component given one
// kind takes it for both axes: Velocity<Polar> is Velocity<Polar, Polar>.
template <class K>
using Lifetime = detail::LifetimeImpl<K>;
template <class X, class Y = X>
using Position = detail::PositionImpl<X, Y>;
template <class X, class Y = X>
using Velocity = detail::VelocityImpl<X, Y>;
template <class X, class Y = X>
using Acceleration = detail::AccelerationImpl<X, Y>;
template <class X, class Y = X>
using Drag = detail::DragImpl<X, Y>;

using detail::Burst;
using detail::EmitterDescrContinuous;
using detail::EmitterDescrOnDeath;
using detail::OnDeath;
using detail::Parent;
using detail::ParticleType;
using detail::Trail;

// The engine a hand-written particle type's make_particle draws from.
using detail::Engine;

}  // namespace particles
