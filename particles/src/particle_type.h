#pragma once
// ParticleType: a particle type composed of components, each holding its
// configured parameters. Its record is ParticleData over the merge of the
// components' data lists, taken in template-argument order.

#include "components.h"
#include "particle_data.h"
#include "type_list.h"

#include <cstddef>
#include <random>
#include <utility>

namespace particles::detail {

// One stored component, tagged by its index so that equal types stay apart.
template <std::size_t I, class C>
struct ComponentSlot {
    C value;
};

template <class Indices, class... Cs>
struct ComponentStore;

template <std::size_t... Is, class... Cs>
struct ComponentStore<std::index_sequence<Is...>, Cs...> : ComponentSlot<Is, Cs>... {
    constexpr explicit ComponentStore(const Cs&... cs) : ComponentSlot<Is, Cs>{cs}... {}

    // Every component's init, in template-argument order.
    template <class R>
    void init_all(R& record, std::mt19937& engine) const {
        (static_cast<const ComponentSlot<Is, Cs>&>(*this).value.init(record, engine), ...);
    }

    template <std::size_t I, class C>
    static constexpr const C& slot(const ComponentSlot<I, C>& s) noexcept {
        return s.value;
    }
};

template <bool first_is_lifetime, class... Cs>
struct ParticleTypeChecks {
    static_assert(first_is_lifetime, "the first component of a ParticleType must be a LifetimeImpl");
    static_assert(!first_is_lifetime || (is_component<Cs> && ...),
                  "every component of a ParticleType must be a LifetimeImpl, PositionImpl, VelocityImpl, "
                  "AccelerationImpl or DragImpl");
};

template <class... Cs>
struct FirstIsLifetime : std::false_type {};
template <class C, class... Cs>
struct FirstIsLifetime<C, Cs...> : std::bool_constant<is_lifetime<C>> {};

template <class... Cs>
class ParticleType : ParticleTypeChecks<FirstIsLifetime<Cs...>::value, Cs...> {
public:
    // The merged data list: each component's own data first, then its
    // dependencies; a data component already present keeps its place.
    using Data = MergeAll<typename Cs::Data...>;
    using Particle = ParticleData<Data>;

    constexpr explicit ParticleType(const Cs&... components) : components_(components...) {}

    // A new record: all zero, then every component's init in template-argument
    // order. Throws std::invalid_argument "particle type with negative
    // lifetime" for a drawn lifetime that is not greater than 0.
    Particle make_particle(std::mt19937& engine) const {
        Particle record{};
        components_.init_all(record, engine);
        return record;
    }

    // The I-th component's configured value.
    template <std::size_t I>
    constexpr const auto& component() const noexcept {
        return Store::template slot<I>(components_);
    }

private:
    using Store = ComponentStore<std::index_sequence_for<Cs...>, Cs...>;
    Store components_;
};

}  // namespace particles::detail
