#include "register_catalogue.h"
#include "simulation_impl.h"

#include <particles/simulation.h>

#include <memory>

namespace particles {

ParticleSimulation::ParticleSimulation() noexcept = default;
ParticleSimulation::ParticleSimulation(const ParticleSimulation&) noexcept = default;
ParticleSimulation& ParticleSimulation::operator=(const ParticleSimulation&) noexcept = default;
ParticleSimulation::~ParticleSimulation() = default;

}  // namespace particles

extern "C" {

particles::ParticleSimulation* create_simulation() {
    const int threads = particles::thread_count_from_environment();
    auto simulation = std::make_unique<particles::ParticleSimulationImpl>();
    particles::detail::register_catalogue(*simulation);
    simulation->set_thread_count(threads);
    return simulation.release();
}

void destroy_simulation(particles::ParticleSimulation* simulation) {
    // Every simulation comes from create_simulation: this is where the library
    // frees what it allocated there.
    delete static_cast<particles::ParticleSimulationImpl*>(simulation);  // NOLINT(cppcoreguidelines-owning-memory)
}
}
