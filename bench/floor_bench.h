#pragma once
// The floor of a frame: a pass over as many records as a scene has live
// particles that does nothing but read and write them, and the same with a
// pixel stored for each (floor_bench.cpp).

#include <cstddef>
#include <memory>

namespace bench {

// The pass of floor/workload over a number of records, one frame's a call,
// for benchmarks that time it beside a scene.
class WorkloadFloor {
public:
    explicit WorkloadFloor(std::size_t records);
    ~WorkloadFloor();
    WorkloadFloor(const WorkloadFloor&) = delete;
    WorkloadFloor& operator=(const WorkloadFloor&) = delete;

    std::size_t records() const noexcept;
    void pass() noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Registers floor/plain/<size>, floor/vectorised/<size> and
// floor/workload/<size> for every scene size.
void register_floor();

// Registers threads/floor/workload/<size>/threads:<threads> for every scene
// size: the workload floor on `threads` threads against one, paired.
void register_floor_threads(int threads);

}  // namespace bench
