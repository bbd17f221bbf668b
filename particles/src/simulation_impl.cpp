#include "simulation_impl.h"

#include <stdexcept>

namespace particles {

const std::vector<std::string_view>& ParticleSimulationImpl::system_names() const { return names; }

void ParticleSimulationImpl::spawn(std::string_view name, float x, float y) {
    const auto entry = registry.find(name);
    if (entry == registry.end()) {
        throw std::invalid_argument("no such ParticleSystem");
    }
    const Descr& descr = entry->second;
    systems.push_back(descr.create(descr.definition, x, y));
}

void ParticleSimulationImpl::reset() { systems.clear(); }

void ParticleSimulationImpl::update(Seconds dt) {
    for (const auto& system : systems) {
        system->update(dt, engine);
    }
}

void ParticleSimulationImpl::draw(fw::Surface& surface) const {
    for (const auto& system : systems) {
        system->draw(surface);
    }
}

}  // namespace particles
