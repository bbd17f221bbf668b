#pragma once
// The floor of a frame: a pass over as many records as a scene has live
// particles that does nothing but read and write them, and the same with a
// pixel stored for each (floor_bench.cpp).

namespace bench {

// Registers floor/plain/<size>, floor/vectorised/<size> and
// floor/workload/<size> for every scene size.
void register_floor();

}  // namespace bench
