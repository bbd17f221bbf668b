// The hand-written "sparks" of the benchmarks paints exactly what the
// library's "sparks" paints, frame after frame, so that timing one against the
// other compares the same work.

#include <sparks_by_hand.h>

#include <framework/surface.h>
#include <particles/simulation.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <random>
#include <vector>

namespace {

bool same_pixels(const fw::Surface& a, const fw::Surface& b) {
    const std::size_t n = static_cast<std::size_t>(a.width()) * static_cast<std::size_t>(a.height());
    for (std::size_t i = 0; i < n; ++i) {
        if (a.data()[i] != b.data()[i]) {
            return false;
        }
    }
    return true;
}

TEST(SparksByHand, PaintsTheLibrarysPixels) {
    const particles::SimulationHandle simulation(create_simulation());
    std::vector<bench::SparksByHand> by_hand;
    std::mt19937 engine;

    // Points inside, on the edges and just outside the surface, so that
    // sparks leave it on every side; one added every few frames.
    const float points[][2] = {{128, 128}, {0, 0}, {255, 255}, {3, 250}, {250, 3}, {-2, 100}, {100, 258}, {40, 60}};
    constexpr particles::Seconds step{1.0f / 60.0f};
    fw::Surface library_picture(256, 256, fw::Color{});
    fw::Surface by_hand_picture(256, 256, fw::Color{});
    std::size_t next = 0;
    for (int frame = 0; frame < 900; ++frame) {
        if (frame % 7 == 0 && next < std::size(points)) {
            simulation->spawn("sparks", points[next][0], points[next][1]);
            by_hand.emplace_back(points[next][0], points[next][1]);
            ++next;
        }
        simulation->update(step);
        for (bench::SparksByHand& sparks : by_hand) {
            sparks.update(step.count(), engine);
        }
        if (frame % 3 != 2) {
            continue;  // a drift shows in every later picture anyway
        }
        library_picture.fill(fw::Color{});
        by_hand_picture.fill(fw::Color{});
        simulation->draw(library_picture);
        for (const bench::SparksByHand& sparks : by_hand) {
            sparks.draw(by_hand_picture);
        }
        ASSERT_TRUE(same_pixels(library_picture, by_hand_picture)) << "frame " << frame;
    }
    // Enough sparks were alive for the comparison to mean something.
    std::size_t live = 0;
    for (const bench::SparksByHand& sparks : by_hand) {
        live += sparks.size();
    }
    EXPECT_GT(live, 200u);
}

}  // namespace
