#include "simulation_impl.h"

#include <particles/runtime/look_batch.h>
#include <particles/runtime/read_batch.h>
#include <particles/runtime/room_for_one.h>
#include <text/quote.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace particles {

const std::vector<std::string_view>& ParticleSimulationImpl::system_names() const {
    return names;
}

std::uint32_t ParticleSimulationImpl::add_instance(std::string_view name, float x, float y) {
    const auto entry = registry.find(name);
    if (entry == registry.end()) {
        throw std::invalid_argument("no such ParticleSystem");
    }
    if (spawned == std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("too many instances since the last reset");
    }
    detail::room_for_one(order);
    detail::room_for_one(serials);
    const std::size_t pool = entry->second.pool;
    const std::uint32_t serial = spawned;
    pools[pool]->add(x, y, serial);
    order.push_back(static_cast<std::uint32_t>(pool));
    serials.push_back(serial);
    ++spawned;
    room_for_ranks();
    return serial;
}

void ParticleSimulationImpl::spawn(std::string_view name, float x, float y) {
    add_instance(name, x, y);
}

InstanceHandle ParticleSimulationImpl::spawn_instance(std::string_view name, float x, float y) {
    return handle_of(add_instance(name, x, y));
}

std::size_t ParticleSimulationImpl::live_index(InstanceHandle instance, bool ended_throws) const {
    if (instance.id == 0 || instance.id > handles_before + spawned) {
        throw std::invalid_argument("no instance has the handle " + std::to_string(instance.id) +
                                    ": this simulation never gave it");
    }
    std::size_t index = order.size();
    if (instance.id > handles_before) {
        const auto serial = static_cast<std::uint32_t>(instance.id - handles_before - 1);
        const auto at = std::lower_bound(serials.begin(), serials.end(), serial);
        if (at != serials.end() && *at == serial) {
            index = static_cast<std::size_t>(at - serials.begin());
        }
    }
    if (index == order.size() && ended_throws) {
        throw std::invalid_argument("the instance of handle " + std::to_string(instance.id) + " has ended");
    }
    return index;
}

void ParticleSimulationImpl::move_instance(InstanceHandle instance, float x, float y) {
    const std::size_t k = live_index(instance);
    pools[order[k]]->move_to(serials[k], x, y);
}

void ParticleSimulationImpl::stop_instance(InstanceHandle instance) {
    const std::size_t k = live_index(instance);
    pools[order[k]]->stop(serials[k]);
}

void ParticleSimulationImpl::room_for_ranks() noexcept {
    ranks_stale = true;
    if (serials.size() == spawned || serials.empty()) {
        return;
    }
    const std::size_t needed = std::size_t{serials.back()} + 1 - serials.front();
    if (needed > rank_room) {
        try {
            const std::size_t room = std::max(needed, 2 * rank_room);
            ranks = std::make_unique_for_overwrite<std::uint32_t[]>(room);
            rank_room = room;
        } catch (const std::bad_alloc&) {
            ranks.reset();
            rank_room = 0;
        }
    }
}

void ParticleSimulationImpl::remove_instance(InstanceHandle instance) {
    const std::size_t k = live_index(instance);
    const std::uint32_t serial = serials[k];
    pools[order[k]]->remove(std::span<const std::uint32_t>(&serial, 1));
    order.erase(order.begin() + static_cast<std::ptrdiff_t>(k));
    serials.erase(serials.begin() + static_cast<std::ptrdiff_t>(k));
    room_for_ranks();
}

bool ParticleSimulationImpl::instance_alive(InstanceHandle instance) const {
    return live_index(instance, false) != order.size();
}

void ParticleSimulationImpl::forget(std::span<const std::uint32_t> gone) noexcept {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < serials.size(); ++k) {
        if (!std::binary_search(gone.begin(), gone.end(), serials[k])) {
            order[kept] = order[k];
            serials[kept] = serials[k];
            ++kept;
        }
    }
    order.resize(kept);
    serials.resize(kept);
}

void ParticleSimulationImpl::reset() {
    for (const auto& pool : pools) {
        pool->clear();
    }
    order.clear();
    serials.clear();
    ranks_stale = true;
    handles_before += spawned;
    spawned = 0;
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
    failed.clear();
    std::string failure;
    std::size_t first_failed = 0;
    // The settling runs outside the try, in settle_from, so that only its
    // one call per frame (and one per failure) is made where an exception
    // is caught: in a build whose exceptions are not free where none is
    // thrown (WebAssembly's, whose calls in a try go through the host), the
    // instances' calls cost what they cost elsewhere.
    std::size_t next = 0;
    while (next < order.size()) {
        try {
            settle_from(next);
        } catch (const std::exception& error) {
            if (failed.empty()) {
                failure = error.what();
                first_failed = next;
            }
            failed.push_back(serials[next++]);
        } catch (...) {
            if (failed.empty()) {
                failure = "an exception that is not a std::exception";
                first_failed = next;
            }
            failed.push_back(serials[next++]);
        }
    }
    std::string_view failed_effect;
    if (!failed.empty()) {
        failed_effect = names[order[first_failed]];
        for (const auto& pool : pools) {
            pool->remove(failed);
        }
        forget(failed);
    }
    ended.clear();
    for (const auto& pool : pools) {
        pool->sweep(ended);
    }
    if (!ended.empty()) {
        std::sort(ended.begin(), ended.end());
        forget(ended);
    }
    if (!failed.empty() || !ended.empty()) {
        room_for_ranks();
    }
    if (!failed.empty()) {
        throw InstanceFailure(failed_effect, handle_of(failed.front()), failure, failed.size());
    }
}

void ParticleSimulationImpl::settle_from(std::size_t& next) {
    for (; next < order.size(); ++next) {
        const std::uint32_t pool = order[next];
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

detail::InstanceRanks ParticleSimulationImpl::instance_ranks() const {
    detail::InstanceRanks mapping;
    if (serials.size() != spawned && !serials.empty()) {
        if (rank_room > std::size_t{serials.back()} - serials.front()) {
            if (ranks_stale) {
                rank_base = serials.front();
                for (std::size_t k = 0; k < serials.size(); ++k) {
                    ranks[serials[k] - rank_base] = static_cast<std::uint32_t>(k);
                }
                ranks_stale = false;
            }
            mapping.ranks = ranks.get();
            mapping.base = rank_base;
        } else {
            mapping.serials = serials;
        }
    }
    return mapping;
}

void ParticleSimulationImpl::read_particles(ParticleReader& reader) const {
    detail::ReadBatch batch(reader);
    batch.set_ranks(instance_ranks());
    for (std::size_t p = 0; p < pools.size(); ++p) {
        batch.set_effect(static_cast<std::uint32_t>(p));
        pools[p]->read(batch);
    }
    batch.flush();
}

void ParticleSimulationImpl::read_particle_looks(ParticleLookReader& reader) const {
    detail::LookBatch batch(reader);
    batch.set_ranks(instance_ranks());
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
