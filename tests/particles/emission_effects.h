#pragma once
// Effects that use the emission vocabulary (bursts, timing, values drawn per
// instance, trees of children with trails and inherited velocity), written
// as a client writes them through the installed headers, for the tests that
// compare them with the plain model and across thread counts. Their particle
// types are the catalogue's (and one of constant velocity), so that the
// model's makers serve.

#include <particles/catalogue.h>
#include <particles/effect.h>

#include <tuple>

namespace test::emission {

using particles::Burst;
using particles::Constant;
using particles::EmitterDescrContinuous;
using particles::EmitterDescrOnDeath;
using particles::Inherit;
using particles::OnDeath;
using particles::Parent;
using particles::RandomCount;
using particles::Timing;
using particles::Trail;

inline constexpr auto fire = std::get<0>(particles::catalogue::fire.descriptors).type;
inline constexpr auto sparks = std::get<0>(particles::catalogue::sparks.descriptors).type;
inline constexpr auto swarm = std::get<0>(particles::catalogue::swarm.descriptors).type;
inline constexpr auto rain = std::get<0>(particles::catalogue::rain.descriptors).type;
inline constexpr auto rocket = std::get<0>(particles::catalogue::firework.descriptors).parent.type;
inline constexpr auto child = std::get<0>(particles::catalogue::firework.descriptors).type;
inline constexpr particles::ExampleParticleType example_second{0.4f, 0.8f, -20.0f, 20.0f, -70.0f, 70.0f};

// Lifetime 0.5 s, a constant velocity of (40, -10): a column store keeps no
// velocity column for it unless its records inherit.
inline constexpr particles::ParticleType drift{
    particles::Lifetime<Constant>{.lifetime = {0.5f}},
    particles::Velocity<Constant, Constant>{.x = {40.0f}, .y = {-10.0f}},
};

// Bursts at the spawn, one of a count drawn per instance, and continuous
// emitters with a rate drawn per instance, a delay, a duration and the first
// particle at once: every emitter ends, and so does each instance, once its
// particles are gone.
inline constexpr particles::Effect bursts{
    "bursts",
    Burst{sparks, 40},
    Burst{fire, RandomCount{5, 15}},
    EmitterDescrContinuous{rain, particles::Random{10.0f, 30.0f},
                           Timing{.delay = 0.3f, .duration = 1.0f, .first_at_once = true}},
    EmitterDescrContinuous{drift, 12.0f, Timing{.delay = 0.5f, .duration = 1.5f}},
};

// A comet: heads that leave a trail inheriting a quarter of their velocity,
// burst where they die into flashes inheriting minus half of it, and carry
// a second trail whose particles have trails and children of their own.
inline constexpr particles::Effect comet{
    "comet",
    Parent{
        EmitterDescrContinuous{rocket, 4.0f, Timing{.first_at_once = true}},
        Trail{drift, 60.0f, Inherit{.velocity = 0.25f}},
        OnDeath{child, RandomCount{3, 8}, Inherit{.velocity = -0.5f}},
        Parent{
            Trail{fire, particles::Random{2.0f, 6.0f}},
            OnDeath{swarm, 2, Inherit{.velocity = 1.0f}},
            Trail{drift, 8.0f},
        },
    },
};

// Shells burst at the spawn, each with a smoke trail from a hand-written
// type (no velocity to inherit) and stars where it dies that inherit all of
// its velocity and trail sparks; an older chain whose parent has a duration;
// and a hand-written parent whose trail inherits nothing from it.
inline constexpr particles::Effect shells{
    "shells",
    Parent{
        Burst{rocket, 3},
        Parent{
            OnDeath{child, 12, Inherit{.velocity = 1.0f}},
            Trail{sparks, 10.0f},
        },
        Trail{example_second, 15.0f},
    },
    EmitterDescrOnDeath{child, 2, EmitterDescrContinuous{rocket, 2.0f, Timing{.delay = 0.2f, .duration = 2.0f}}},
    Parent{
        EmitterDescrContinuous{example_second, 3.0f},
        Trail{drift, 10.0f, Inherit{.velocity = 0.5f}},
    },
};

}  // namespace test::emission
