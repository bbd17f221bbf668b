#pragma once
// Simulations with your own effects.
//
//   #include <particles/effects.h>
//   #include "my_effects.h"  // inline constexpr particles::Effect fountain{...}, bursts{...};
//
//   const particles::SimulationHandle simulation = particles::make_simulation(my::fountain, my::bursts);
//
// The simulation's names are the catalogue's six, then the given effects'
// in the order given, fixed from then on; everything else works for them as
// for the catalogue's. The effects run at the catalogue's speed because they
// are compiled here, into the code that includes this header, from the same
// templates the library compiles its own from (particles/runtime/). Include
// it in the source files that make simulations; a header that only defines
// effects needs particles/effect.h alone.
//
// What is stable across versions of the library: the interface of
// particles/simulation.h (its slots are appended to, never moved), the C
// entry points below, the first two fields of EffectSet, and the source of
// the definition language (particles/effect.h). What is not: the compiled
// effect interface, whose number (EMBERFX_EFFECT_INTERFACE) the library
// checks when a simulation is made; effects compiled against headers of
// another number are refused then, in words that name both versions, and
// must be compiled again.

#include <particles/effect.h>
#include <particles/runtime/effect_pool.h>
#include <particles/simulation.h>
#include <particles/version.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace particles {

namespace detail {

// What the library takes of one effect compiled by a client: its name, its
// definition, and the function that makes its pool of instances.
struct EffectEntry {
    std::string_view name;
    const void* definition;
    std::unique_ptr<EffectPoolBase> (*make_pool)(const void* definition);
};

// The pool of the effect `definition` points to, a SystemDefinition<Ds...>.
template <class... Ds>
std::unique_ptr<EffectPoolBase> make_pool(const void* definition) {
    return std::make_unique<EffectPool<Ds...>>(static_cast<const SystemDefinition<Ds...>*>(definition)->descriptors);
}

}  // namespace detail

// A set of effects compiled together, and the headers they were compiled
// with. The first two fields stay where they are in every version, so that
// a library can always tell which version a set was compiled against.
struct EffectSet {
    std::uint32_t interface_version;  // EMBERFX_EFFECT_INTERFACE of the headers
    const char* headers_version;      // EMBERFX_VERSION_STRING of the headers
    const detail::EffectEntry* effects;
    std::size_t count;
};

// The entry of one effect. The definition must outlive every simulation made
// with it.
template <class... Ds>
constexpr detail::EffectEntry effect_entry(const detail::SystemDefinition<Ds...>& definition) noexcept {
    return detail::EffectEntry{definition.name, &definition, &detail::make_pool<Ds...>};
}

// The set of the definitions named, as a constant: EffectTable<a, b>::set.
template <const auto&... Definitions>
struct EffectTable {
    static constexpr detail::EffectEntry entries[] = {effect_entry(Definitions)...};
    static constexpr EffectSet set{EMBERFX_EFFECT_INTERFACE, EMBERFX_VERSION_STRING, entries, sizeof...(Definitions)};
};

// Whether D is an effect definition (an Effect or a SystemDefinition).
template <class D>
concept EffectDefinition = requires(const D& definition) {
    effect_entry(definition);
};

}  // namespace particles

extern "C" {

// A new simulation with the catalogue, then the effects of `sets[0]` to
// `sets[count - 1]` in order, as create_simulation makes it otherwise (the
// thread count from EMBERFX_THREADS included). Release it with
// destroy_simulation. Every definition, and the code of its pool, must stay
// loaded until then. Throws, with nothing made:
//   - std::runtime_error for a set compiled against another effect
//     interface: "effects built with emberfx 0.1.0 (effect interface 0)
//     cannot run with emberfx 0.2.0 (effect interface 3); build them again
//     against the emberfx 0.2.0 headers";
//   - std::invalid_argument for a null set, an empty name, a name with a
//     control byte (below 0x20, or 0x7f), or a name given twice or taken by
//     the catalogue, in a message that quotes the name.
EMBERFX_API particles::ParticleSimulation* create_simulation_with_effects(const particles::EffectSet* const* sets,
                                                                          std::size_t count);
}

namespace particles {

// A simulation with the catalogue and the effects of `sets`, in an owning
// handle.
inline SimulationHandle make_simulation(std::span<const EffectSet* const> sets) {
    return SimulationHandle(create_simulation_with_effects(sets.data(), sets.size()));
}

// A simulation with the catalogue and `definitions`, in this order, in an
// owning handle.
template <EffectDefinition... Definitions>
requires(sizeof...(Definitions) > 0) SimulationHandle make_simulation(const Definitions&... definitions) {
    const detail::EffectEntry entries[] = {effect_entry(definitions)...};
    const EffectSet set{EMBERFX_EFFECT_INTERFACE, EMBERFX_VERSION_STRING, entries, sizeof...(Definitions)};
    const EffectSet* const sets[] = {&set};
    return make_simulation(std::span<const EffectSet* const>(sets));
}

}  // namespace particles
