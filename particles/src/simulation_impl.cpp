#include "simulation_impl.h"

#include <particles/runtime/look_batch.h>
#include <particles/runtime/read_batch.h>
#include <particles/runtime/room_for_one.h>
#include <text/quote.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace particles {

const std::vector<std::string_view>& ParticleSimulationImpl::system_names() const {
    return names;
}

void ParticleSimulationImpl::spawn(std::string_view name, float x, float y) {
    const auto entry = registry.find(name);
    if (entry == registry.end()) {
        throw std::invalid_argument("no such ParticleSystem");
    }
    detail::room_for_one(order);
    const std::size_t pool = entry->second.pool;
    pools[pool]->add(x, y, static_cast<std::uint32_t>(order.size()));
    order.push_back(static_cast<std::uint32_t>(pool));
}

void ParticleSimulationImpl::reset() {
    for (const auto& pool : pools) {
        pool->clear();
    }
    order.clear();
    plan = {};
}

std::size_t ParticleSimulationImpl::stored() const noexcept {
    std::size_t records = 0;
    for (const auto& pool : pools) {
        records += pool->stored();
    }
    return records;
}

void ParticleSimulationImpl::register_pool(std::string_view name, const void* definition,
                                           std::unique_ptr<detail::EffectPoolBase> pool) {
    detail::room_for_one(names);
    detail::room_for_one(pools);
    detail::room_for_one(cursors);
    registry.try_emplace(name, Descr{definition, pools.size()});
    names.push_back(name);
    pools.push_back(std::move(pool));
    cursors.push_back(0);
}

void ParticleSimulationImpl::register_entry(const detail::EffectEntry& entry) {
    const std::string_view name = entry.name;
    if (name.empty()) {
        throw std::invalid_argument("an effect name must not be empty");
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            throw std::invalid_argument("the effect name " + text::quoted(name, '"') + " holds a control byte");
        }
    }
    if (const auto taken = registry.find(name); taken != registry.end()) {
        throw std::invalid_argument(
            "duplicate effect name " + text::quoted(name, '"') +
            (taken->second.pool < catalogue_size ? ": the catalogue has an effect of that name" : ": given twice"));
    }
    register_pool(name, entry.definition, entry.make_pool(entry.definition));
}

void ParticleSimulationImpl::update(Seconds dt) {
    const float step = dt.count();
    // A step that is not a number would leave every instance's time NaN, and
    // an infinite one its time infinite: either stops every emitter for good.
    if (!std::isfinite(step)) {
        throw std::invalid_argument("time step must be a finite number of seconds");
    }
    plan = detail::FramePlan::of(stored(), workers ? static_cast<std::size_t>(thread_count) : 1, split_min_records);
    for (const auto& pool : pools) {
        pool->begin_advance(plan);
    }
    const auto advance = [&](std::size_t part) {
        for (const auto& pool : pools) {
            pool->advance(part, step);
        }
    };
    if (plan.split()) {
        workers->run(plan.parts, advance);
    } else {
        advance(0);
    }
    for (const auto& pool : pools) {
        pool->close();
    }
    std::fill(cursors.begin(), cursors.end(), 0);
    for (const std::uint32_t pool : order) {
        pools[pool]->settle(cursors[pool]++, engine);
    }
}

void ParticleSimulationImpl::draw(fw::Surface& surface) const {
    const detail::Plotter plotter(surface, plan.split());
    if (!plotter.active()) {
        return;
    }
    // Painted records blend with what is below them, so their pixels depend
    // on the order of the writes: the team then shares the surface by bands
    // of rows, and each part draws every record in order into its own band.
    if (plan.split() && std::any_of(pools.begin(), pools.end(), [](const auto& pool) { return pool->paints(); })) {
        const auto height = static_cast<std::size_t>(surface.height());
        workers->run(plan.parts, [&](std::size_t part) {
            const detail::Plotter band(surface, static_cast<int>(detail::share_begin(height, part, plan.parts)),
                                       static_cast<int>(detail::share_begin(height, part + 1, plan.parts)));
            for (const auto& pool : pools) {
                pool->draw(0, 1, band);
            }
        });
        return;
    }
    if (plan.split()) {
        workers->run(plan.parts, [&](std::size_t part) {
            for (const auto& pool : pools) {
                pool->draw(part, plan.parts, plotter);
            }
        });
    } else {
        for (const auto& pool : pools) {
            pool->draw(0, 1, plotter);
        }
    }
}

void ParticleSimulationImpl::read_particles(ParticleReader& reader) const {
    detail::ReadBatch batch(reader);
    for (std::size_t p = 0; p < pools.size(); ++p) {
        batch.set_effect(static_cast<std::uint32_t>(p));
        pools[p]->read(batch);
    }
    batch.flush();
}

void ParticleSimulationImpl::read_particle_looks(ParticleLookReader& reader) const {
    detail::LookBatch batch(reader);
    for (std::size_t p = 0; p < pools.size(); ++p) {
        batch.set_effect(static_cast<std::uint32_t>(p));
        pools[p]->read_looks(batch);
    }
    batch.flush();
}

void ParticleSimulationImpl::set_thread_count(int count) {
    if (count < 1 || count > max_threads) {
        throw std::out_of_range("thread count must be between 1 and 256");
    }
    if (count == thread_count) {
        return;
    }
    std::unique_ptr<detail::Workers> team = count > 1 ? std::make_unique<detail::Workers>(count) : nullptr;
    workers = std::move(team);
    thread_count = count;
    plan = {};
}

int parse_thread_count(std::string_view text) noexcept {
    if (text.empty()) {
        return 0;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + (c - '0');
        if (value > ParticleSimulationImpl::max_threads) {
            return 0;
        }
    }
    return value;
}

int thread_count_from_environment() {
    const char* text = std::getenv("EMBERFX_THREADS");  // NOLINT(concurrency-mt-unsafe): read once, at creation
    if (text == nullptr) {
        return 1;
    }
    const int count = parse_thread_count(text);
    if (count == 0) {
        throw std::invalid_argument("EMBERFX_THREADS must be a whole number from 1 to 256");
    }
    return count;
}

}  // namespace particles
