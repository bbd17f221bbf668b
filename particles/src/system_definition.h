#pragma once
// SystemDefinition: the constant record of one named effect, its name and
// then its emitter descriptors in order.

#include "emitter_descriptors.h"
#include "particle_system_impl.h"

#include <string_view>
#include <tuple>

namespace particles::detail {

template <class... Ds>
struct SystemDefinition {
    // The type of one instance of this effect standing alone.
    using System = ParticleSystemImpl<Ds...>;

    std::string_view name;
    std::tuple<Ds...> descriptors;
};

}  // namespace particles::detail
