#pragma once
// A census of live particles for the benchmarks.
//
// The library tells its clients nothing about how many particles are alive,
// but the figures are per live particle. So a benchmark drives, next to the
// simulation it times, a twin built in this binary from the library's own
// templates and effect definitions: the same spawns, the same updates and a
// second engine with the same seed give the same particles, and the twin's
// vectors can be counted. The set-up compares the pictures of both before
// timing anything, so a twin that drifted would stop the run.

#include "catalogue.h"
#include "emitter.h"
#include "particle_system.h"
#include "particle_system_impl.h"
#include "system_definition.h"

#include <framework/surface.h>

#include <cstddef>
#include <memory>
#include <random>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <vector>

namespace bench {

namespace census_detail {

using namespace particles::detail;

template <class T>
std::size_t count(const Emitter<EmitterDescrContinuous<T>>& emitter) {
    return emitter.particles.size();
}

template <class T, class P>
std::size_t count(const Emitter<EmitterDescrOnDeath<T, P>>& emitter) {
    return emitter.particles.size() + count(emitter.parent);
}

template <class... Ds>
std::size_t count(const ParticleSystemImpl<Ds...>& system) {
    return std::apply([](const auto&... emitter) { return (count(emitter) + ...); }, system.emitters);
}

template <class... Ds>
std::unique_ptr<particles::ParticleSystem> create(const SystemDefinition<Ds...>& definition, float x, float y) {
    return std::apply(
        [x, y](const Ds&... descriptors) {
            return std::make_unique<ParticleSystemImpl<Ds...>>(x, y, Emitter<Ds>(descriptors)...);
        },
        definition.descriptors);
}

template <class... Ds>
std::size_t count_system(const particles::ParticleSystem& system) {
    return count(static_cast<const ParticleSystemImpl<Ds...>&>(system));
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
    std::mt19937 engine_;  // default seed, as in the library
};

}  // namespace bench
