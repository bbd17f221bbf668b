// A long trace of every effect: the hash of every fifth frame's picture over
// thousands of frames, with steady and uneven time steps. A change in any
// particle's floats soon changes a pixel or the frame a particle dies in, and
// from then on every later picture. The expected values
// were recorded before any performance work; every build type, both
// compilers and every optimisation of the library must reproduce them bit
// for bit.

#include <framework/surface.h>
#include <particles/simulation.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

namespace {

// FNV-1a over the packed pixels, a whole pixel at a time, continuing from
// `hash`.
std::uint64_t hash_pixels(std::uint64_t hash, const fw::Surface& surface) {
    const std::size_t n = static_cast<std::size_t>(surface.width()) * static_cast<std::size_t>(surface.height());
    for (std::size_t i = 0; i < n; ++i) {
        hash = (hash ^ surface.data()[i].packed()) * 0x100000001B3u;
    }
    return hash;
}

// The frames' step: mostly 1/60 s, with a run of uneven steps (a long frame,
// zero, tiny ones) every 500 frames.
particles::Seconds step_of(int frame) {
    switch (frame % 500) {
    case 100:
        return particles::Seconds{0.25f};
    case 101:
        return particles::Seconds{0.0f};
    case 102:
        return particles::Seconds{0.001f};
    case 103:
        return particles::Seconds{0.0337f};
    default:
        return particles::Seconds{1.0f / 60.0f};
    }
}

// Three instances of `name`, spawned at frames 0, 37 and 400 at points inside
// and at the edge of the surface, traced over 3000 frames.
std::uint64_t trace(std::string_view name) {
    const particles::SimulationHandle simulation(create_simulation());
    fw::Surface surface(256, 256, fw::Color{});
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (int frame = 0; frame < 3000; ++frame) {
        if (frame == 0) {
            simulation->spawn(name, 128.0f, 60.0f);
        } else if (frame == 37) {
            simulation->spawn(name, 3.0f, 250.0f);
        } else if (frame == 400) {
            simulation->spawn(name, 200.0f, 17.0f);
        }
        simulation->update(step_of(frame));
        if (frame % 5 == 4) {
            surface.fill(fw::Color{});
            simulation->draw(surface);
            hash = hash_pixels(hash, surface);
        }
    }
    return hash;
}

struct Expected {
    std::string_view name;
    std::uint64_t hash;
};

constexpr Expected expected[] = {
    {"example", 0x0D8E6D489C155F35u}, {"fire", 0x7BCA6E122B54A94Au}, {"sparks", 0xC1A2AB3D4F8A413Du},
    {"swarm", 0x5A3D630B8C4D604Cu},   {"rain", 0x5C410421EE010060u}, {"firework", 0xE31B29B4FB55765Au},
};

TEST(DeterminismTrace, EveryEffectRepeatsItsRecordedPictures) {
    for (const Expected& e : expected) {
        const std::uint64_t hash = trace(e.name);
        char printed[32];
        std::snprintf(printed, sizeof printed, "0x%016llXu", static_cast<unsigned long long>(hash));
        EXPECT_EQ(hash, e.hash) << e.name << " traced " << printed;
    }
}

}  // namespace
