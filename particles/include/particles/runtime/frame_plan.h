#pragma once
// The frame plan: how one update's work, and the draw after it, is shared
// between threads. It is decided once per update, from the number of records
// in the stores and the thread count, and every pool follows it.
//
// What the plan decides is only who does the work: the records, the random
// draws and the pixels are the same for every plan. The segments a store is
// cut into (particle_store.h) follow from its size alone, so that its order
// after a frame is the same for every thread count.

#include <cstddef>

namespace particles::detail {

struct FramePlan {
    // Fewest records in the stores for a frame to go to the team. Measured
    // by bench/team_bench.cpp (team/split/*: the frame on 8 threads, split
    // whatever its size, over the frame on 1, paired, medians, 8 of 15
    // shared cores), the mixed scene and the 31-thousand-instance one, once
    // the one-thread frame's advance, plot and spawns had taken a third off
    // it: 4.2 and 3.7 at 10 thousand records, 2.8 at 30 thousand, 1.8 and
    // 1.6 at 65 thousand, 1.5 and 1.6 at 100 thousand, 0.89 and 0.88 at 300
    // thousand. Splitting pays from between 100 and 300 thousand on; below
    // that the team's runs of a frame (the advance, the settling's walk, its
    // chunks and their records' placing, the draw) and the records' moves
    // between the cores' caches outweigh what the parts share.
    static constexpr std::size_t split_min_records = std::size_t{1} << 18;
    // Fewest records for one store to be cut into segments at all.
    static constexpr std::size_t segmented_min_records = 8192;
    // Records of a segment: four chunks, 16 KB a column; whole multiples of
    // 64, so that no two threads write the same cache line of a column. 8
    // threads share 260 thousand records in 64 segments.
    static constexpr std::size_t segment_records = 4096;

    // The plan for a frame of `stored` records on `threads` threads, split
    // from `split_min` records on.
    static constexpr FramePlan of(std::size_t stored, std::size_t threads,
                                  std::size_t split_min = split_min_records) noexcept {
        return FramePlan{threads > 1 && stored >= split_min ? threads : 1};
    }

    // The parts the frame is split into: 1, all on the caller's thread, or
    // the thread count.
    std::size_t parts = 1;

    bool split() const noexcept { return parts > 1; }
};

}  // namespace particles::detail
