#pragma once
// The random engine of a simulation: one per simulation, seed 5489, shared by
// every instance in a fixed order of calls. RandomEngine yields exactly the
// outputs of std::mt19937, faster.

#include "random_engine.h"

namespace particles::detail {

using Engine = RandomEngine;

}  // namespace particles::detail
