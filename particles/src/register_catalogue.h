#pragma once
// The registration of the library's named effects, apart from their
// definitions (catalogue.h), which only catalogue.cpp needs to see.

namespace particles {
class ParticleSimulationImpl;
}

namespace particles::detail {

// Registers every catalogue effect, in this order: "example", "fire",
// "sparks", "swarm", "rain", "firework".
void register_catalogue(ParticleSimulationImpl& simulation);

}  // namespace particles::detail
