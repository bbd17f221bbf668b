#pragma once
// One effect instance standing alone, for tests that look inside it: an
// effect pool that holds exactly this one instance, advanced and drawn on its
// own with an engine of the test's, as the simulation advances and draws
// each of its instances.

#include <particles/effect/definition.h>
#include <particles/effect/random_engine.h>
#include <particles/runtime/effect_pool.h>
#include <particles/runtime/frame_plan.h>
#include <particles/runtime/plot.h>
#include <particles/simulation.h>

#include <framework/surface.h>

#include <cstddef>
#include <tuple>
#include <type_traits>

namespace test {

// What the soak test's twins share, whatever their effect.
class Instance {
public:
    virtual ~Instance() = default;
    // One frame of dt, drawing every random value from `engine`.
    virtual void update(particles::Seconds dt, particles::detail::Engine& engine) = 0;
    // Plots every live particle as a white pixel; changes nothing.
    virtual void draw(fw::Surface& surface) const = 0;

protected:
    Instance() = default;
    Instance(const Instance&) = default;
    Instance& operator=(const Instance&) = default;
};

template <class... Ds>
class OneInstance final : public Instance {
public:
    // An instance at (x, y) with fresh emitters, one per descriptor. Draws
    // nothing from the engine and spawns nothing.
    OneInstance(float x, float y, const Ds&... descriptors) : pool_(std::tuple<Ds...>(descriptors...)) {
        pool_.add(x, y, 0);
    }

    // elapsed += dt, then each emitter's step, in template-argument order.
    void update(particles::Seconds dt, particles::detail::Engine& engine) override {
        pool_.begin_advance(particles::detail::FramePlan{});
        pool_.advance(0, dt.count());
        pool_.close();
        pool_.settle(0, engine);
    }

    void draw(fw::Surface& surface) const override {
        const particles::detail::Plotter plotter(surface, false);
        if (plotter.active()) {
            pool_.draw(0, 1, plotter);
        }
    }

    // The pool of one instance: its records, its emitters' state.
    const particles::detail::EffectPool<Ds...>& pool() const noexcept { return pool_; }
    const typename particles::detail::EffectPool<Ds...>::Instance& instance() const noexcept {
        return pool_.instance_list().front();
    }
    std::size_t live() const noexcept { return pool_.live(); }

private:
    particles::detail::EffectPool<Ds...> pool_;
};

template <class Definition>
struct InstanceOfImpl;
template <class... Ds>
struct InstanceOfImpl<particles::Effect<Ds...>> {
    using type = OneInstance<Ds...>;
};

// InstanceOf<decltype(definition)>: the instance type of a definition.
template <class Definition>
using InstanceOf = typename InstanceOfImpl<std::remove_cv_t<Definition>>::type;

}  // namespace test
