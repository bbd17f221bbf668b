#pragma once
// What every snippet starts from: the headers and names an effect author has
// at hand in the catalogue, and a registration that builds everything a
// spawn of the effect would build.

#include "catalogue.h"
#include "simulation_impl.h"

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
    particles::ParticleSimulationImpl simulation;
    simulation.register_system(definition);
}
