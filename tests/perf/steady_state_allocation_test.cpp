// Once its vectors have grown, a frame of the simulation allocates nothing:
// every global allocation of this program, the shared library's included, is
// counted while frames of all six effects run at a steady state, each
// advanced, drawn and read.

#include <framework/surface.h>
#include <particles/simulation.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    // The replacement global allocator itself: malloc and free are its
    // memory, there is nothing below it to own them.
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

// Counts the allocations made while it lives.
class AllocationCount {
public:
    AllocationCount() {
        allocations = 0;
        counting = true;
    }
    ~AllocationCount() { counting = false; }
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    long value() const { return allocations.load(); }
};

}  // namespace

// The library calls these through the dynamic linker, which binds them to the
// program's definitions.
void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
}
void operator delete[](void* p) noexcept {
    std::free(p);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
}

namespace {

constexpr particles::Seconds step{1.0f / 60.0f};

// Spawning grows the simulation's lists of instances geometrically: n spawns
// allocate a few dozen times, not once each (which copies every list each
// time, n^2 / 2 copies in all).
TEST(Spawns, ManySpawnsAllocateAFewTimes) {
    const particles::SimulationHandle simulation(create_simulation());
    const AllocationCount spawns;
    for (int i = 0; i < 20000; ++i) {
        simulation->spawn(i % 2 == 0 ? "fire" : "rain", 10.0f, 10.0f);
    }
    EXPECT_LT(spawns.value(), 100);
}

TEST(SteadyState, FramesAllocateNothingOnceVectorsHaveGrown) {
    const particles::SimulationHandle simulation(create_simulation());
    fw::Surface surface(256, 256, fw::Color{});

    {
        // The count sees the library's own allocations: a spawn makes one.
        const AllocationCount spawn;
        simulation->spawn("sparks", 128.0f, 128.0f);
        EXPECT_GE(spawn.value(), 1);
    }
    // Four instances of every effect over the surface, started at different
    // times so that bursts and emissions do not line up.
    const std::vector<std::string_view> names = simulation->system_names();
    for (int round = 0; round < 4; ++round) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const float x = static_cast<float>(32 + 60 * round);
            const float y = static_cast<float>(20 + 40 * static_cast<int>(i));
            simulation->spawn(names[i], x, y);
        }
        for (int frame = 0; frame < 20; ++frame) {
            simulation->update(step);
        }
    }
    // Long enough for every effect's vectors to reach their largest size:
    // the oldest "example" chains live about four seconds.
    for (int frame = 0; frame < 1200; ++frame) {
        simulation->update(step);
    }

    std::size_t read = 0;
    const AllocationCount frames;
    for (int frame = 0; frame < 1200; ++frame) {
        simulation->update(step);
        surface.fill(fw::Color{});
        simulation->draw(surface);
        particles::for_each_particle(*simulation, [&](const particles::LiveParticle&) { ++read; });
    }
    EXPECT_EQ(frames.value(), 0);
    EXPECT_GT(read, 0u);
}

}  // namespace
