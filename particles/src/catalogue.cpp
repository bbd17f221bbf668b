/*
 * Fills a simulation with the library's six constant effect definitions.
 */
#include <particles/catalogue.h>

#include "simulation_impl.h"

namespace particles::detail {

void register_catalogue(ParticleSimulationImpl& simulation) {
    // Call order sets the order of system_names(), hence each LiveParticle::effect index (example
    // 0, firework 5) and which effects are drawn first.
    simulation.register_system(catalogue::example);
    simulation.register_system(catalogue::fire);
    simulation.register_system(catalogue::sparks);
    simulation.register_system(catalogue::swarm);
    simulation.register_system(catalogue::rain);
    simulation.register_system(catalogue::firework);
}

}  // namespace particles::detail
