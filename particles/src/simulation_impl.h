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

#include "workers.h"

#include <particles/effect/definition.h>
#include <particles/effect/random_engine.h>
#include <particles/effects.h>
#include <particles/runtime/effect_pool.h>
#include <particles/runtime/frame_plan.h>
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
        register_pool(definition.name, &definition, detail::make_pool<Ds...>(&definition));
    }

    // Adds the effect of an entry compiled by a client (effects.h), after
    // checking its name: std::invalid_argument for an empty name, one with
    // a control byte, or one that is taken; everything is then unchanged.
    void register_entry(const detail::EffectEntry& entry);

    const std::vector<std::string_view>& system_names() const override;
    void spawn(std::string_view name, float x, float y) override;
    void reset() override;
    void update(Seconds dt) override;
    void draw(fw::Surface& surface) const override;
    void set_thread_count(int count) override;
    void read_particles(ParticleReader& reader) const override;
    void read_particle_looks(ParticleLookReader& reader) const override;

    std::size_t instance_count() const noexcept { return order.size(); }
    // The records in the stores of every pool.
    std::size_t stored() const noexcept;

    // The number of catalogue effects, registered first.
    static constexpr std::size_t catalogue_size = 6;

    std::unordered_map<std::string_view, Descr> registry;
    std::vector<std::string_view> names;
    std::vector<std::unique_ptr<detail::EffectPoolBase>> pools;  // one per registered effect
    std::vector<std::uint32_t> order;                            // the pool of every live instance, in spawn order
    std::vector<std::size_t> cursors;                            // per pool, during a frame's settling
    detail::Engine engine;                                       // default seed 5489, never reseeded
    int thread_count = 1;
    // The split of the last update's work, which the draw after it follows,
    // and the fewest records that are split (tests split smaller scenes).
    detail::FramePlan plan;
    std::size_t split_min_records = detail::FramePlan::split_min_records;
    std::unique_ptr<detail::Workers> workers;  // none while thread_count is 1

private:
    // Appends a registry entry, its name and its pool; the name is known to
    // be free.
    void register_pool(std::string_view name, const void* definition, std::unique_ptr<detail::EffectPoolBase> pool);
};

// The thread count that the environment asks for: EMBERFX_THREADS, or 1 when
// it is not set. Throws std::invalid_argument "EMBERFX_THREADS must be a whole
// number from 1 to 256" for anything else.
int thread_count_from_environment();

// The count that `text` writes (decimal digits alone, 1 to 256), or 0.
int parse_thread_count(std::string_view text) noexcept;

}  // namespace particles
