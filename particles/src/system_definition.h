#pragma once
// SystemDefinition: the constant record of one named effect, its name and
// then its emitter descriptors in order.

#include "emitter.h"
#include "particle_system_impl.h"

#include <string_view>
#include <tuple>

namespace particles::detail {

template <class... Ds>
struct SystemDefinition {
    // The instance type that spawning this effect creates.
    using System = ParticleSystemImpl<Ds...>;

    std::string_view name;
    std::tuple<Ds...> descriptors;
};

}  // namespace particles::detail
