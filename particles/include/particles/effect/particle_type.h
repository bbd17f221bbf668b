#pragma once
// ParticleType: a particle type composed of components, each holding its
// configured parameters. Its record is ParticleData over the merge of the
// components' data lists, taken in template-argument order. A type with
// appearance components (effect/appearance.h) has a look as well, which its
// record carries beside the data (LookedParticle); one without has exactly
// the record it would have without them.

#include <particles/effect/appearance.h>
#include <particles/effect/components.h>
#include <particles/effect/particle_data.h>
#include <particles/effect/type_list.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace particles::detail {

// One stored component, tagged by its index so that equal types stay apart.
template <std::size_t I, class C>
struct ComponentSlot {
    C value;
};

template <class Indices, class... Cs>
struct ComponentStore;

// What a component initialises and the data it adds to the record: its own
// for a particle component, AppearanceData's for an appearance component.
template <class C, bool appearance = is_appearance<C>>
struct ComponentData {
    using Own = typename C::Own;
    using Data = typename C::Data;
    static constexpr std::array<bool, 2> drawn = C::drawn;
    static constexpr std::size_t engine_outputs = C::engine_outputs;
};
template <class C>
struct ComponentData<C, true> : AppearanceData<C> {};

template <class C, class R, class E>
void init_component(const C& component, R& record, E& engine) {
    if constexpr (is_appearance<C>) {
        init_appearance(component, record, engine);
    } else {
        component.init(record, engine);
    }
}

template <class C, class R>
constexpr void init_component_constants(const C& component, R& record) noexcept {
    if constexpr (!is_appearance<C>) {
        component.init_constants(record);
    }
}

template <class C>
consteval void refuse_component_mistakes(const C& component) {
    if constexpr (is_appearance<C>) {
        refuse_appearance_mistakes(component);
    } else {
        component.refuse_mistakes();
    }
}

template <std::size_t... Is, class... Cs>
struct ComponentStore<std::index_sequence<Is...>, Cs...> : ComponentSlot<Is, Cs>... {
    constexpr explicit ComponentStore(const Cs&... cs) : ComponentSlot<Is, Cs>{cs}... {}

    // Every component's init, in template-argument order.
    template <class R, class E>
    void init_all(R& record, E& engine) const {
        (init_component(static_cast<const ComponentSlot<Is, Cs>&>(*this).value, record, engine), ...);
    }

    // Every component's init, in template-argument order, with the
    // particle's index for those that take it.
    template <class R, class E>
    void init_all_at(R& record, E& engine, std::uint64_t index) const {
        (init_at(static_cast<const ComponentSlot<Is, Cs>&>(*this).value, record, engine, index), ...);
    }

    template <class C, class R, class E>
    static void init_at(const C& component, R& record, E& engine, std::uint64_t index) {
        if constexpr (uses_index<C>) {
            component.init(record, engine, index);
        } else {
            init_component(component, record, engine);
        }
    }

    // Every component's init_constants.
    template <class R>
    constexpr void init_constants_all(R& record) const noexcept {
        (init_component_constants(static_cast<const ComponentSlot<Is, Cs>&>(*this).value, record), ...);
    }

    // Every component's refuse_mistakes, in template-argument order.
    consteval void refuse_mistakes_all() const {
        (refuse_component_mistakes(static_cast<const ComponentSlot<Is, Cs>&>(*this).value), ...);
    }

    template <std::size_t I, class C>
    static constexpr const C& slot(const ComponentSlot<I, C>& s) noexcept {
        return s.value;
    }
};

// Which fields of D the components Cs draw per particle: those of the
// component that initialises D, none when no component does (D then stays 0).
template <class D, class... Cs>
constexpr std::array<bool, 2> drawn_fields() noexcept {
    std::array<bool, 2> drawn{false, false};
    (
        [&] {
            if constexpr (std::is_same_v<typename ComponentData<Cs>::Own, D>) {
                drawn = ComponentData<Cs>::drawn;
            }
        }(),
        ...);
    return drawn;
}

template <bool first_is_lifetime, class... Cs>
struct ParticleTypeChecks {
    static_assert(first_is_lifetime, "the first component of a ParticleType must be a Lifetime");
    static_assert(!first_is_lifetime || ((is_component<Cs> || is_appearance<Cs>)&&...),
                  "every component of a ParticleType must be a Lifetime, Position, Velocity, Acceleration or "
                  "Drag, or a Colour, ColourBetween, ColourOverLife, Size, Fade or Blend");
    static_assert(count_of_role<AppearanceRole::colour, Cs...> <= 1,
                  "a ParticleType takes one colour at most: a Colour, a ColourBetween or a ColourOverLife");
    static_assert(count_of_role<AppearanceRole::size, Cs...> <= 1, "a ParticleType takes one Size at most");
    static_assert(count_of_role<AppearanceRole::fade, Cs...> <= 1, "a ParticleType takes one Fade at most");
    static_assert(count_of_role<AppearanceRole::blend, Cs...> <= 1, "a ParticleType takes one Blend at most");
};

// Whether a type of components Cs has a look: any appearance component.
template <class... Cs>
inline constexpr bool has_look = (is_appearance<Cs> || ...);

template <bool looked, class Data, class... Cs>
struct RecordOfImpl {
    using type = ParticleData<Data>;
};
template <class Data, class... Cs>
struct RecordOfImpl<true, Data, Cs...> {
    using type = LookedParticle<Data, LookOf<Cs...>>;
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
    using Data = MergeAll<typename ComponentData<Cs>::Data...>;
    using Particle = typename RecordOfImpl<has_look<Cs...>, Data, Cs...>::type;

    constexpr explicit ParticleType(const Cs&... components)
        : components_(components...), look_(make_look<LookT>(components...)) {}

    // A new record: all zero, then every component's init in template-argument
    // order. Throws std::invalid_argument "particle type with negative
    // lifetime" for a drawn lifetime that is not greater than 0 (which only a
    // type made at run time can draw: a definition refuses such lifetimes).
    template <class E>
    Particle make_particle(E& engine) const requires(!(uses_index<Cs> || ...)) {
        Particle record{};
        components_.init_all(record, engine);
        if constexpr (has_look<Cs...>) {
            record.look = look_;
        }
        return record;
    }

    // A type with a Ring (effect/parameters.h) makes its records with the
    // index its emitter gives each particle (a continuous emitter's count made
    // before it, its place in a burst, its parent's count made for a Trail
    // before it), and offers only this maker; otherwise the same as
    // make_particle(engine).
    template <class E>
    Particle make_particle(E& engine, std::uint64_t index) const requires(uses_index<Cs> || ...) {
        Particle record{};
        components_.init_all_at(record, engine, index);
        return record;
    }

    // Whether make_particle would throw for the record it draws from
    // `engine` (its lifetime, the first component, not above 0), drawing
    // what the lifetime draws.
    template <class E>
    bool refuses(E& engine) const {
        return component<0>().refuses(engine);
    }

    // The fields that are the same in every record made: those of Constant
    // parameters and those no component sets, in a record otherwise 0.
    constexpr Particle constant_fields() const noexcept {
        Particle record{};
        components_.init_constants_all(record);
        if constexpr (has_look<Cs...>) {
            record.look = look_;
        }
        return record;
    }

    // The engine outputs every make_particle draws: the sum of its
    // components' (a Random one, a Polar or a Disc two, a Ring<Random> or a
    // Line one, a Constant or a Ring<Constant> none; a ColourBetween one).
    static constexpr std::size_t engine_outputs = (std::size_t{0} + ... + ComponentData<Cs>::engine_outputs);

    // drawn<D>: for each field of D, whether make_particle draws it.
    template <class D>
    static constexpr std::array<bool, 2> drawn = drawn_fields<D, Cs...>();

    // Refuses, in a definition, the mistakes of every component's parameters
    // (effect/components.h), component by component in order.
    consteval void refuse_mistakes() const { components_.refuse_mistakes_all(); }

    // The I-th component's configured value.
    template <std::size_t I>
    constexpr const auto& component() const noexcept {
        return Store::template slot<I>(components_);
    }

    // The look of its particles; NoPart for a type without one.
    constexpr const auto& look() const noexcept { return look_; }

private:
    using Store = ComponentStore<std::index_sequence_for<Cs...>, Cs...>;
    using LookT = std::conditional_t<has_look<Cs...>, LookOf<Cs...>, NoPart>;
    Store components_;
    [[no_unique_address]] LookT look_;
};

}  // namespace particles::detail
