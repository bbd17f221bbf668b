#pragma once
// The random engine of a simulation: one per simulation, seed 5489, shared by
// every instance in a fixed order of calls.

#include <random>

namespace particles::detail {

using Engine = std::mt19937;

}  // namespace particles::detail
