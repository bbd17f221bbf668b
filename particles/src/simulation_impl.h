#pragma once
// ParticleSimulationImpl: the registry of named effects, their live
// instances and the random engine they all share.
//
// The live instances are kept by effect: one EffectPool per registered
// effect holds that effect's instances and all their records, and `order`
// lists the effect of every instance in spawn order. A frame advances every
// record first (on the worker threads when there are any: nothing in that
// phase draws a random number), then settles the instances one by one in
// spawn order on the caller's thread: deaths that burst, bursts and
// emission, so the engine is drawn from exactly as instance after instance
// would draw from it. An exception from a spawn (a Random lifetime that drew 0 or
// less) leaves update at once: every record has then been advanced, and the
// instances after the failing one have not settled that frame.

#include "effect_pool.h"
#include "engine.h"
#include "system_definition.h"
#include "workers.h"

#include <particles/simulation.h>

#include <framework/surface.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace particles {

class ParticleSimulationImpl final : public ParticleSimulation {
public:
    // The most threads a simulation runs on.
    static constexpr int max_threads = 256;

    // The registry entry of one effect: its constant definition, and the
    // index of its pool in `pools`, which is its index in `names`.
    struct Descr {
        const void* definition;
        std::size_t pool;
    };

    ParticleSimulationImpl() = default;
    ParticleSimulationImpl(const ParticleSimulationImpl&) = delete;
    ParticleSimulationImpl& operator=(const ParticleSimulationImpl&) = delete;
    // Members go in reverse order: the workers stop first, then the
    // instances go, then the names, then the registry.
    ~ParticleSimulationImpl() override = default;

    // Adds a named effect. Throws std::invalid_argument "duplicate particle
    // system name" when the name is taken, leaving everything unchanged.
    // The definition must outlive the simulation (it lives in static storage).
    template <class... Ds>
    void register_system(const detail::SystemDefinition<Ds...>& definition) {
        if (registry.contains(definition.name)) {
            throw std::invalid_argument("duplicate particle system name");
        }
        auto pool = std::make_unique<detail::EffectPool<Ds...>>(definition.descriptors);
        pool->set_parts(static_cast<std::size_t>(thread_count));
        names.reserve(names.size() + 1);
        pools.reserve(pools.size() + 1);
        cursors.reserve(cursors.size() + 1);
        registry.try_emplace(definition.name, Descr{&definition, pools.size()});
        names.push_back(definition.name);
        pools.push_back(std::move(pool));
        cursors.push_back(0);
    }

    const std::vector<std::string_view>& system_names() const override;
    void spawn(std::string_view name, float x, float y) override;
    void reset() override;
    void update(Seconds dt) override;
    void draw(fw::Surface& surface) const override;
    void set_thread_count(int count) override;
    void read_particles(ParticleReader& reader) const override;

    std::size_t instance_count() const noexcept { return order.size(); }

    std::unordered_map<std::string_view, Descr> registry;
    std::vector<std::string_view> names;
    std::vector<std::unique_ptr<detail::EffectPoolBase>> pools;  // one per registered effect
    std::vector<std::uint32_t> order;                            // the pool of every live instance, in spawn order
    std::vector<std::size_t> cursors;                            // per pool, during a frame's settling
    detail::Engine engine;                                       // default seed 5489, never reseeded
    int thread_count = 1;
    // Fewest records in the stores for a frame's work to go to the team:
    // starting it costs a few hundred microseconds a frame on a busy machine,
    // more than it saves on a scene of a hundred thousand particles.
    std::size_t split_min_records = std::size_t{1} << 18;
    std::unique_ptr<detail::Workers> workers;  // none while thread_count is 1
};

// The thread count that the environment asks for: EMBERFX_THREADS, or 1 when
// it is not set. Throws std::invalid_argument "EMBERFX_THREADS must be a whole
// number from 1 to 256" for anything else.
int thread_count_from_environment();

// The count that `text` writes (decimal digits alone, 1 to 256), or 0.
int parse_thread_count(std::string_view text) noexcept;

}  // namespace particles
