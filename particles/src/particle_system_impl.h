#pragma once
// ParticleSystemImpl<Ds...>: one live effect built from emitter descriptors.

#include "emitter.h"
#include "particle_system.h"
#include "vec2.h"

#include <framework/surface.h>

#include <random>
#include <tuple>
#include <utility>

namespace particles::detail {

// The on_death of the outermost emitters: dying records trigger nothing.
struct IgnoreDeath {
    template <class R>
    void operator()(const R&) const noexcept {}
};

template <class... Ds>
class ParticleSystemImpl final : public ParticleSystem {
    static_assert((is_emitter_descriptor<Ds> && ...),
                  "every template argument of a ParticleSystemImpl must be an EmitterDescrContinuous or "
                  "EmitterDescrOnDeath");

public:
    // An instance at (x, y) with freshly built emitters, one per descriptor.
    // Draws nothing from the engine and spawns nothing.
    ParticleSystemImpl(float x, float y, Emitter<Ds>... emitters)
        : emitters(std::move(emitters)...), origin{x, y} {}

    ~ParticleSystemImpl() override = default;

    // elapsed += dt, then each emitter's step, in template-argument order.
    void update(Seconds dt, std::mt19937& engine) override {
        const float step = dt.count();
        elapsed = elapsed + step;
        const SpawnContext context{engine, origin.x, origin.y};
        std::apply([&](auto&... emitter) { (emitter.step(elapsed, step, context, IgnoreDeath{}), ...); },
                   emitters);
    }

    // Each emitter's records, in template-argument order.
    void draw(fw::Surface& surface) const override {
        std::apply([&](const auto&... emitter) { (emitter.draw(surface), ...); }, emitters);
    }

    std::tuple<Emitter<Ds>...> emitters;
    Vec2 origin;
    float elapsed = 0.0f;
};

}  // namespace particles::detail
