#include <particles/simulation.h>

namespace particles {

ParticleSimulation::ParticleSimulation() noexcept = default;
ParticleSimulation::ParticleSimulation(const ParticleSimulation&) noexcept = default;
ParticleSimulation& ParticleSimulation::operator=(const ParticleSimulation&) noexcept = default;
ParticleSimulation::~ParticleSimulation() = default;

}  // namespace particles

extern "C" {

particles::ParticleSimulation* create_simulation() {
    return nullptr;  // the catalogue is not built yet
}

void destroy_simulation(particles::ParticleSimulation*) {}
}
