#pragma once
// The abstract base of one live effect instance that stands alone: advanced
// and drawn on its own, with an engine of its caller's. The simulation keeps
// its instances in effect pools instead (effect_pool.h); this face of the
// same engine serves programs and tests that look at one instance.

#include "engine.h"

#include <particles/simulation.h>

namespace particles {

class ParticleSystem {
public:
    // One frame of dt, drawing every random value from `engine`.
    virtual void update(Seconds dt, detail::Engine& engine) = 0;
    // Plots every live particle as a white pixel; changes nothing.
    virtual void draw(fw::Surface& surface) const = 0;
    virtual ~ParticleSystem() = default;

protected:
    ParticleSystem() = default;
    ParticleSystem(const ParticleSystem&) = default;
    ParticleSystem& operator=(const ParticleSystem&) = default;
};

}  // namespace particles
