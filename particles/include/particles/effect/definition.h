#pragma once
// Effect: the constant definition of one named effect, its name and then its
// emitter descriptors in order. SystemDefinition is the same record under
// the library's older name.

#include <particles/effect/emitter_descriptors.h>

#include <cstddef>
#include <string_view>
#include <tuple>

namespace particles {
namespace detail {

// A definition is made at compile time, from the name and the descriptors:
//   inline constexpr SystemDefinition fire{"fire", EmitterDescrContinuous{...}};
// deduces its descriptor types from their values. The mistakes of its
// descriptors and their components are refused there, descriptor by
// descriptor, each as a compile error that names the function of its mistake
// (effect/refusals.h): GCC's first error, or the first note of Clang's.
template <class... Ds>
struct SystemDefinition {
    static_assert((is_emitter_descriptor<Ds> && ...),
                  "every descriptor of an effect must be an EmitterDescrContinuous, an EmitterDescrOnDeath, a Burst or "
                  "a Parent of an EmitterDescrContinuous or a Burst");

    consteval SystemDefinition(std::string_view name, const Ds&... descriptors)
        : name(name), descriptors(descriptors...) {
        (descriptors.refuse_mistakes(), ...);
    }

    std::string_view name;
    std::tuple<Ds...> descriptors;
};

// DescriptorOf<definition, I>: the type of a definition's I-th descriptor.
//   DescriptorOf<catalogue::fire> -> EmitterDescrContinuous<ParticleType<...>>
template <const auto& Definition, std::size_t I = 0>
using DescriptorOf = std::tuple_element_t<I, decltype(Definition.descriptors)>;

}  // namespace detail

// One named effect, written once as a constant at namespace scope:
//   inline constexpr particles::Effect fountain{"fountain", EmitterDescrContinuous{...}, ...};
// Its descriptor types are deduced from the values. The name must be
// neither empty nor hold control bytes, nor be the name of another effect of
// the same simulation (checked when the simulation is made). A simulation
// keeps a view of the name and a pointer to the definition, so the
// definition must outlive it; a namespace-scope constant does.
template <class... Ds>
struct Effect : detail::SystemDefinition<Ds...> {
    consteval Effect(std::string_view name, const Ds&... descriptors)
        : detail::SystemDefinition<Ds...>(name, descriptors...) {}
};

}  // namespace particles
