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

// The instances live in separate allocations and hold few particles each, so
// a frame is a chain of cache misses from one instance to the next; asking
// for the next instance while the current one runs hides part of the wait.
void ParticleSimulationImpl::update(Seconds dt) {
    const std::size_t n = systems.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i + 1 < n) {
            __builtin_prefetch(systems[i + 1].get());
        }
        systems[i]->update(dt, engine);
    }
}

void ParticleSimulationImpl::draw(fw::Surface& surface) const {
    const std::size_t n = systems.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i + 1 < n) {
            __builtin_prefetch(systems[i + 1].get());
        }
        systems[i]->draw(surface);
    }
}

}  // namespace particles
