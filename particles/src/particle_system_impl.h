#pragma once
// ParticleSystemImpl<Ds...>: one live effect built from emitter descriptors,
// standing alone: an effect pool that holds exactly this one instance.

#include "effect_pool.h"
#include "particle_system.h"
#include "plot.h"

#include <framework/surface.h>

#include <tuple>

namespace particles::detail {

template <class... Ds>
class ParticleSystemImpl final : public ParticleSystem {
public:
    // An instance at (x, y) with fresh emitters, one per descriptor. Draws
    // nothing from the engine and spawns nothing.
    ParticleSystemImpl(float x, float y, const Ds&... descriptors) : pool_(std::tuple<Ds...>(descriptors...)) {
        pool_.add(x, y, 0);
    }

    // elapsed += dt, then each emitter's step, in template-argument order.
    void update(Seconds dt, Engine& engine) override {
        pool_.begin_advance();
        pool_.advance(0, dt.count());
        pool_.close();
        pool_.settle(0, engine);
    }

    void draw(fw::Surface& surface) const override {
        const Plotter plotter(surface, false);
        if (plotter.active()) {
            pool_.draw(0, 1, plotter);
        }
    }

    // The pool of one instance: its records, its emitters' state.
    const EffectPool<Ds...>& pool() const noexcept { return pool_; }
    const typename EffectPool<Ds...>::Instance& instance() const noexcept { return pool_.instance_list().front(); }
    std::size_t live() const noexcept { return pool_.live(); }

private:
    EffectPool<Ds...> pool_;
};

}  // namespace particles::detail
