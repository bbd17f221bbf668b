#pragma once
// What every snippet starts from: the installed headers and the names an
// effect author has at hand, and a simulation made with the effect, which
// builds everything a spawn of it would build.

#include <particles/effect.h>
#include <particles/effects.h>

using particles::Constant;
using particles::Polar;
using particles::Random;
using particles::detail::AccelerationImpl;
using particles::detail::DragImpl;
using particles::detail::EmitterDescrContinuous;
using particles::detail::EmitterDescrOnDeath;
using particles::detail::LifetimeImpl;
using particles::detail::ParticleType;
using particles::detail::PositionImpl;
using particles::detail::SystemDefinition;
using particles::detail::VelocityImpl;

template <class Definition>
void register_effect(const Definition& definition) {
    const particles::SimulationHandle simulation = particles::make_simulation(definition);
}
