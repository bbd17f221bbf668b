// The stores that pool the records of top-level emitters: a column store
// holds exactly the records pushed into it, advances them bit for bit as
// their own update does, and a frame split into parts keeps exactly the live
// records, whatever the split (the order of the records is free).

#include <particles/catalogue.h>
#include <particles/effect/random_engine.h>
#include <particles/runtime/column_store.h>
#include <particles/runtime/example_store.h>
#include <particles/runtime/particle_store.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

using namespace particles;
using namespace particles::detail;

// Records are plain runs of floats: their bits are their value, NaNs and
// signed zeros included, which is what the comparisons below are about.
template <class P>
bool byte_less(const P& a, const P& b) {
    return std::memcmp(&a, &b, sizeof(P)) < 0;  // NOLINT(bugprone-suspicious-memory-comparison)
}

// Whether two equally long runs of records hold the same bits.
template <class P>
bool same_bytes(const std::vector<P>& a, const std::vector<P>& b) {
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(P)) == 0);
}

template <class S>
std::vector<typename S::Particle> contents(const S& store) {
    std::vector<typename S::Particle> records;
    for (std::size_t i = 0; i < store.size(); ++i) {
        records.push_back(store.record(i));
    }
    return records;
}

// `frames` frames of dt over n records of `type`, as whole records and as the
// store split into `parts`: the same records survive, with the same bits, in
// the same order as in the store advanced in one part.
template <class T>
void check_frames(const T& type, std::size_t n, std::size_t parts, int frames, float dt) {
    using P = typename T::Particle;
    Engine engine;
    ColumnStore<T> store(type);
    ColumnStore<T> alone(type);
    std::vector<P> reference;
    for (std::size_t i = 0; i < n; ++i) {
        P record = type.make_particle(engine);
        get<PositionData>(record).x += 100.0f;
        store.push_back(record);
        alone.push_back(record);
        reference.push_back(record);
    }
    ASSERT_TRUE(same_bytes(contents(store), reference)) << "push and read back";
    // Small segments, so that a few thousand records make many.
    StoreParts split(1024);
    StoreParts one(1024);
    const FramePlan plan{parts};
    for (int frame = 0; frame < frames; ++frame) {
        for (P& record : reference) {
            record.update(dt);
        }
        std::erase_if(reference, [](const P& record) { return !(record.age < 1.0f); });
        split.plan(store.size(), plan);
        for (std::size_t p = 0; p < parts; ++p) {
            split.advance(store, p, dt);
        }
        split.close(store);
        // The order does not depend on the split: the same store in one part.
        one.plan(alone.size(), FramePlan{});
        one.advance(alone, 0, dt);
        one.close(alone);
        ASSERT_TRUE(same_bytes(contents(store), contents(alone))) << "frame " << frame << ", " << parts << " parts";
        std::vector<P> stored = contents(store);
        ASSERT_EQ(stored.size(), reference.size()) << "frame " << frame << ", " << parts << " parts";
        std::vector<P> expected = reference;
        std::sort(stored.begin(), stored.end(), byte_less<P>);
        std::sort(expected.begin(), expected.end(), byte_less<P>);
        ASSERT_TRUE(same_bytes(stored, expected)) << "frame " << frame << ", " << parts << " parts";
    }
}

TEST(ColumnStore, AdvancesAndRemovesAsWholeRecordsDo) {
    // Lifetimes of 0.2 to 0.4 s at 1/30 s: a tenth of the records die in a
    // typical frame, all of them within 13 frames.
    const auto& sparks = std::get<0>(catalogue::sparks.descriptors).type;
    for (const std::size_t parts : {1u, 2u, 3u, 7u, 16u}) {
        check_frames(sparks, 30000, parts, 14, 1.0f / 30.0f);
    }
    // A few records, fewer than a chunk: never split.
    check_frames(sparks, 37, 4, 14, 1.0f / 30.0f);
    // Constant lifetime and a Random/Constant position.
    check_frames(std::get<0>(catalogue::rain.descriptors).type, 20000, 5, 40, 1.0f / 30.0f);
    // Polar acceleration before velocity, constant drag.
    check_frames(std::get<0>(catalogue::swarm.descriptors).type, 20000, 3, 40, 1.0f / 30.0f);
}

TEST(ColumnStore, ConstantFieldsAreHeldOnceAndReadBack) {
    const auto& sparks = std::get<0>(catalogue::sparks.descriptors).type;
    ColumnStore<catalogue::SparksParticle> store(sparks);
    EXPECT_EQ(store.bytes(), 0u);
    Engine engine;
    store.push_back(sparks.make_particle(engine));
    const auto record = store.record(0);
    EXPECT_EQ(get<AccelerationData>(record).x, 0.5f);
    EXPECT_EQ(get<AccelerationData>(record).y, -1500.0f);
    EXPECT_EQ(get<DragData>(record).x, 3.0f);
    // Six columns of 16 records and their instances: the first growth.
    EXPECT_EQ(store.bytes(), std::size_t{16} * (6 * sizeof(float) + sizeof(std::uint32_t)));
}

// The particle pass of one range as it was first written, on whole records:
// chunks of 1024 from the back, each advanced and then walked from its last
// record to its first, every dead record replaced by the last live one.
template <class P>
std::size_t walked_from_the_back(std::vector<P>& records, float dt) {
    std::size_t live_end = records.size();
    std::size_t hi = records.size();
    while (hi > 0) {
        const std::size_t lo = hi > 1024 ? hi - 1024 : 0;
        for (std::size_t i = lo; i < hi; ++i) {
            records[i].update(dt);
        }
        for (std::size_t i = hi; i-- > lo;) {
            if (!(records[i].age < 1.0f)) {
                --live_end;
                if (i != live_end) {
                    records[i] = records[live_end];
                }
            }
        }
        hi = lo;
    }
    records.resize(live_end);
    return live_end;
}

// A record of `type`: the example type makes its records at a point.
template <class T>
auto make_record(const T& type, Engine& engine) {
    if constexpr (std::is_same_v<T, ExampleParticleType>) {
        return type.make_particle(engine, 10.0f, -3.5f);
    } else {
        return type.make_particle(engine);
    }
}

// A store's order after a frame is observable (read_particles, the draw order
// of painted records): the column stores, whose removal tests blocks of ages
// at once, and the record store give, range by range, the order of the walk
// above. Ages of exactly 1, just below 1, infinite, NaN and -0 sit at block
// edges and inside blocks; the ranges end inside a block.
template <class S, class T>
void check_order_of_walk(const T& type, std::size_t n) {
    using P = typename S::Particle;
    const float ages[] = {1.0f, 0.99999994f, std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(), -0.0f};
    Engine engine;
    S store(type);
    std::vector<P> reference;
    for (std::size_t i = 0; i < n; ++i) {
        P record = make_record(type, engine);
        if (i % 97 == 0 || i % 16 == 15) {
            record.age = ages[i % std::size(ages)];
        }
        store.push_back(record, static_cast<std::uint32_t>(i));
        reference.push_back(record);
    }
    for (int frame = 0; frame < 30 && !reference.empty(); ++frame) {
        const std::size_t live = advance_range(store, 0, store.size(), 1.0f / 30.0f);
        store.truncate(live);
        ASSERT_EQ(live, walked_from_the_back(reference, 1.0f / 30.0f)) << "frame " << frame;
        ASSERT_TRUE(same_bytes(contents(store), reference)) << "frame " << frame;
    }
}

TEST(Stores, RemoveTheDeadInTheOrderOfTheWalkFromTheBack) {
    const auto& sparks = std::get<0>(catalogue::sparks.descriptors).type;
    const auto& burst = std::get<0>(catalogue::firework.descriptors).type;
    // One range of 7 chunks and a part, ending 8 records into a block; and
    // fewer records than a block.
    for (const std::size_t n : {7000u, 11u}) {
        check_order_of_walk<ColumnStore<catalogue::SparksParticle>>(sparks, n);
        check_order_of_walk<ColumnStore<std::remove_cvref_t<decltype(burst)>>>(burst, n);
        check_order_of_walk<RecordStore<catalogue::SparksParticle>>(sparks, n);
        check_order_of_walk<ExampleStore>(std::get<1>(catalogue::example.descriptors).type, n);
    }
}

// The example type's columns against whole records in a RecordStore: after
// every frame, split or not, the same records with the same bits in the same
// order, and the same records read.
TEST(ExampleStore, KeepsTheRecordsAndOrderOfWholeRecords) {
    const ExampleParticleType types[] = {
        std::get<1>(catalogue::example.descriptors).type,
        // Lifetimes from a tenth of a frame to 40 frames: some records die
        // in their first frame, and no age stays below 1 for good.
        {0.003f, 1.3f, -40.0f, 300.0f, -900.0f, 900.0f},
    };
    for (const ExampleParticleType& type : types) {
        for (const std::size_t parts : {1u, 3u, 8u}) {
            Engine engine;
            ExampleStore store(type);
            RecordStore<ExampleParticleType> records(type);
            for (std::uint32_t i = 0; i < 20000; ++i) {
                const ExampleParticle record = type.make_particle(engine, 10.0f, -3.5f);
                store.push_back(record, i / 7);
                records.push_back(record, i / 7);
            }
            StoreParts columns_split(1024);
            StoreParts records_split(1024);
            const FramePlan plan{parts};
            for (int frame = 0; frame < 45; ++frame) {
                columns_split.plan(store.size(), plan);
                records_split.plan(records.size(), plan);
                for (std::size_t p = 0; p < parts; ++p) {
                    columns_split.advance(store, p, 1.0f / 30.0f);
                    records_split.advance(records, p, 1.0f / 30.0f);
                }
                columns_split.close(store);
                records_split.close(records);
                if (frame == 20) {
                    // Drops every third instance's records, keeping the others' order.
                    const auto drop = [](std::uint32_t serial) { return serial % 3 == 1; };
                    store.remove_instances(drop);
                    records.remove_instances(drop);
                }
                ASSERT_TRUE(same_bytes(contents(store), contents(records)))
                    << "frame " << frame << ", " << parts << " parts";
                ASSERT_TRUE(std::equal(store.instance_column(), store.instance_column() + store.size(),
                                       records.instance_column()))
                    << "frame " << frame << ", " << parts << " parts";
            }
            EXPECT_EQ(store.size(), 0u);
        }
    }
}

}  // namespace
