#pragma once
// The floor of a frame: a pass over as many records as a scene has live
// particles that does nothing but read and write them (floor_bench.cpp).

namespace bench {

// Registers floor/plain/<size> and floor/vectorised/<size> for every scene
// size.
void register_floor();

}  // namespace bench
