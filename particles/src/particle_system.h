#pragma once
// The abstract base of one live effect instance.

#include <particles/simulation.h>

#include <random>

namespace particles {

// One live effect: advanced and drawn once per frame by its simulation, which
// owns it through std::unique_ptr and shares its engine with every instance.
class ParticleSystem {
public:
    // One frame of dt, drawing every random value from `engine`.
    virtual void update(Seconds dt, std::mt19937& engine) = 0;
    // Plots every live particle as a white pixel; changes nothing.
    virtual void draw(fw::Surface& surface) const = 0;
    virtual ~ParticleSystem() = default;

protected:
    ParticleSystem() = default;
    ParticleSystem(const ParticleSystem&) = default;
    ParticleSystem& operator=(const ParticleSystem&) = default;
};

}  // namespace particles
