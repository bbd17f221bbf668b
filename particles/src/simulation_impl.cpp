#include "simulation_impl.h"

#include "read_batch.h"
#include "room_for_one.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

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
}

void ParticleSimulationImpl::update(Seconds dt) {
    const float step = dt.count();
    // A step that is not a number would leave every instance's time NaN, and
    // an infinite one its time infinite: either stops every emitter for good.
    if (!std::isfinite(step)) {
        throw std::invalid_argument("time step must be a finite number of seconds");
    }
    std::size_t parts = 1;
    std::size_t stored = 0;
    for (const auto& pool : pools) {
        parts = std::max(parts, pool->begin_advance());
        stored += pool->stored();
    }
    // Too little to split: the team would cost more to start than it saves.
    if (workers && parts > 1 && stored >= split_min_records) {
        workers->run(static_cast<std::size_t>(thread_count), [&](std::size_t part) {
            for (const auto& pool : pools) {
                pool->advance(part, step);
            }
        });
    } else {
        // The same parts, one after the other.
        for (std::size_t part = 0; part < parts; ++part) {
            for (const auto& pool : pools) {
                pool->advance(part, step);
            }
        }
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
    std::size_t stored = 0;
    for (const auto& pool : pools) {
        stored += pool->stored();
    }
    // Too few records to split: the team would cost more to start than it saves.
    const bool split = workers && stored >= std::max(split_min_records, 2 * detail::StoreParts::split_min);
    const detail::Plotter plotter(surface, split);
    if (!plotter.active()) {
        return;
    }
    if (split) {
        const auto parts = static_cast<std::size_t>(thread_count);
        workers->run(parts, [&](std::size_t part) {
            for (const auto& pool : pools) {
                pool->draw(part, parts, plotter);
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

void ParticleSimulationImpl::set_thread_count(int count) {
    if (count < 1 || count > max_threads) {
        throw std::out_of_range("thread count must be between 1 and 256");
    }
    if (count == thread_count) {
        return;
    }
    std::unique_ptr<detail::Workers> team = count > 1 ? std::make_unique<detail::Workers>(count) : nullptr;
    for (const auto& pool : pools) {
        pool->set_parts(static_cast<std::size_t>(count));
    }
    workers = std::move(team);
    thread_count = count;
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
