#pragma once
// ParticleSimulationImpl: the registry of named effects, their live
// instances and the random engine they all share.

#include "particle_system.h"
#include "system_definition.h"

#include <particles/simulation.h>

#include <framework/surface.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace particles {

class ParticleSimulationImpl final : public ParticleSimulation {
public:
    // The registry entry of one effect: its constant definition, and the
    // function that builds a live instance from it at (x, y).
    struct Descr {
        const void* definition;
        std::unique_ptr<ParticleSystem> (*create)(const void* definition, float x, float y);
    };

    ParticleSimulationImpl() = default;
    ParticleSimulationImpl(const ParticleSimulationImpl&) = delete;
    ParticleSimulationImpl& operator=(const ParticleSimulationImpl&) = delete;
    // Members go in reverse order: the live instances, then the names, then
    // the registry.
    ~ParticleSimulationImpl() override = default;

    // Adds a named effect. Throws std::invalid_argument "duplicate particle
    // system name" when the name is taken, leaving everything unchanged.
    // The definition must outlive the simulation (it lives in static storage).
    template <class... Ds>
    void register_system(const detail::SystemDefinition<Ds...>& definition) {
        names.reserve(names.size() + 1);
        const auto [entry, inserted] =
            registry.try_emplace(definition.name, Descr{&definition, &create_system<Ds...>});
        if (!inserted) {
            throw std::invalid_argument("duplicate particle system name");
        }
        names.push_back(definition.name);
    }

    const std::vector<std::string_view>& system_names() const override;
    void spawn(std::string_view name, float x, float y) override;
    void reset() override;
    void update(Seconds dt) override;
    void draw(fw::Surface& surface) const override;

    std::unordered_map<std::string_view, Descr> registry;
    std::vector<std::string_view> names;
    std::vector<std::unique_ptr<ParticleSystem>> systems;
    std::mt19937 engine;  // default seed 5489, never reseeded

private:
    // A new instance of the definition's effect at (x, y), from copies of its
    // descriptors. Draws nothing from the engine.
    template <class... Ds>
    static std::unique_ptr<ParticleSystem> create_system(const void* definition, float x, float y) {
        const auto& def = *static_cast<const detail::SystemDefinition<Ds...>*>(definition);
        return std::apply(
            [x, y](const Ds&... descriptors) -> std::unique_ptr<ParticleSystem> {
                return std::make_unique<detail::ParticleSystemImpl<Ds...>>(x, y, detail::Emitter<Ds>(descriptors)...);
            },
            def.descriptors);
    }
};

}  // namespace particles
