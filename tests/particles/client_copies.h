#pragma once
// The catalogue's six effects as a client of the package would copy them:
// the same definitions under other names ("own example", "own fire", ...),
// compiled in the test from the installed headers, so that a simulation
// made with them runs code compiled here rather than the library's own.

#include <particles/catalogue.h>
#include <particles/effect.h>

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace test {

// `definition` under the name `name`.
template <class... Ds, std::size_t... Is>
consteval particles::Effect<Ds...> renamed(std::string_view name,
                                           const particles::detail::SystemDefinition<Ds...>& definition,
                                           std::index_sequence<Is...>) {
    return particles::Effect<Ds...>(name, std::get<Is>(definition.descriptors)...);
}
template <class... Ds>
consteval particles::Effect<Ds...> renamed(std::string_view name,
                                           const particles::detail::SystemDefinition<Ds...>& definition) {
    return renamed(name, definition, std::index_sequence_for<Ds...>{});
}

namespace copies {
inline constexpr auto example = renamed("own example", particles::catalogue::example);
inline constexpr auto fire = renamed("own fire", particles::catalogue::fire);
inline constexpr auto sparks = renamed("own sparks", particles::catalogue::sparks);
inline constexpr auto swarm = renamed("own swarm", particles::catalogue::swarm);
inline constexpr auto rain = renamed("own rain", particles::catalogue::rain);
inline constexpr auto firework = renamed("own firework", particles::catalogue::firework);
}  // namespace copies

// The catalogue's names, and the copies' in the same order.
inline constexpr std::array<std::string_view, 6> catalogue_names{"example", "fire", "sparks",
                                                                 "swarm",   "rain", "firework"};
inline constexpr std::array<std::string_view, 6> copy_names{copies::example.name, copies::fire.name,
                                                            copies::sparks.name,  copies::swarm.name,
                                                            copies::rain.name,    copies::firework.name};

}  // namespace test
