#pragma once
// A census of live particles for the benchmarks.
//
// The library tells its clients nothing about how many particles are alive,
// but the figures are per live particle. So a benchmark first runs a twin of
// its scene, built in this binary from the library's own templates and effect
// definitions: the same spawns, the same updates and a second engine with the
// same seed give the same particles, and the twin's records can be counted.
// The scene records what the twin counts and draws, frees it, and only then
// builds the simulation it times (see scene.h); comparing the pictures of
// both stops a run whose twin drifted.

#include <particles/catalogue.h>
#include <particles/effect/definition.h>
#include <particles/effect/random_engine.h>
#include "particle_system.h"
#include "particle_system_impl.h"

#include <framework/surface.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <vector>

namespace bench {

namespace census_detail {

using namespace particles::detail;

// The live records of one instance: the only code here that reads how an
// instance stores its particles, so the only one to change with that storage.
template <class... Ds>
std::size_t count_records(const ParticleSystemImpl<Ds...>& system) {
    return system.live();
}

template <class... Ds>
std::unique_ptr<particles::ParticleSystem> create(const SystemDefinition<Ds...>& definition, float x, float y) {
    return std::apply(
        [x, y](const Ds&... descriptors) { return std::make_unique<ParticleSystemImpl<Ds...>>(x, y, descriptors...); },
        definition.descriptors);
}

template <class... Ds>
std::size_t count_system(const particles::ParticleSystem& system) {
    return count_records(static_cast<const ParticleSystemImpl<Ds...>&>(system));
}

}  // namespace census_detail

// Live effect instances built like the library builds them, with their own
// engine, and countable.
class Census {
public:
    // Same names, same definitions, same instance types as the library.
    void spawn(std::string_view name, float x, float y) {
        namespace catalogue = particles::detail::catalogue;
        if (name == catalogue::example.name) {
            add(catalogue::example, x, y);
        } else if (name == catalogue::fire.name) {
            add(catalogue::fire, x, y);
        } else if (name == catalogue::sparks.name) {
            add(catalogue::sparks, x, y);
        } else if (name == catalogue::swarm.name) {
            add(catalogue::swarm, x, y);
        } else if (name == catalogue::rain.name) {
            add(catalogue::rain, x, y);
        } else if (name == catalogue::firework.name) {
            add(catalogue::firework, x, y);
        } else {
            throw std::invalid_argument("no such ParticleSystem");
        }
    }

    void update(particles::Seconds dt) {
        for (const Entry& entry : systems_) {
            entry.system->update(dt, engine_);
        }
    }

    void draw(fw::Surface& surface) const {
        for (const Entry& entry : systems_) {
            entry.system->draw(surface);
        }
    }

    // The number of live particles of every instance.
    std::size_t live() const {
        std::size_t total = 0;
        for (const Entry& entry : systems_) {
            total += entry.count(*entry.system);
        }
        return total;
    }

    std::size_t instances() const noexcept { return systems_.size(); }

private:
    struct Entry {
        std::unique_ptr<particles::ParticleSystem> system;
        std::size_t (*count)(const particles::ParticleSystem&);
    };

    template <class... Ds>
    void add(const particles::detail::SystemDefinition<Ds...>& definition, float x, float y) {
        systems_.push_back(Entry{census_detail::create(definition, x, y), &census_detail::count_system<Ds...>});
    }

    std::vector<Entry> systems_;
    particles::detail::Engine engine_;  // default seed, as in the library
};

}  // namespace bench
