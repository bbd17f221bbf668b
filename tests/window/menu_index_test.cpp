// The menu counter's wrap-around, which the screen tests only see for six
// effects.

#include "particle_game.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace {

TEST(MenuIndex, WrapsTheCounterBothWays) {
    struct Case {
        std::int32_t selection;
        std::uint64_t count;
        std::int32_t index;
    };
    constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
    constexpr auto highest = std::numeric_limits<std::int32_t>::max();
    // Negative selections count back from the end: -7 of 6 leaves remainder -1, and adding 6 gives
    // 5. The count is unsigned 64-bit, so a remainder taken after converting -1 to that type would
    // give 3, not 5.
    const Case cases[] = {
        {0, 6, 0},  {1, 6, 1},      {5, 6, 5},       {6, 6, 0},      {7, 6, 1},
        {-1, 6, 5}, {-6, 6, 0},     {-7, 6, 5},      {-13, 6, 5},    {0, 1, 0},
        {-5, 1, 0}, {lowest, 6, 4}, {highest, 6, 1}, {lowest, 7, 5}, {highest, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selection << " of " << c.count);
        EXPECT_EQ(detail::menu_index(c.selection, c.count), c.index);
    }
}

// With a count of zero no index is valid, and an integer remainder by zero is undefined, so an
// exception is expected instead.
TEST(MenuIndex, RefusesAnEmptyMenu) {
    try {
        detail::menu_index(0, 0);
        ADD_FAILURE() << "nothing was thrown";
    } catch (const std::exception& error) {
        // typeid sees the dynamic type, so an exception merely derived from std::logic_error fails
        // here.
        EXPECT_EQ(typeid(error), typeid(std::logic_error));
        EXPECT_EQ(std::string(error.what()), "no particle systems registered");
    }
}

// After a stall the simulation gets a quarter of a second, not the pause.
TEST(SimulationStep, IsTheFrameTimeUpToAQuarterOfASecond) {
    struct Case {
        float measured;
        float step;
    };
    // 0.2500001f is a distinct float just above the cap, so it pins the boundary from above.
    const Case cases[] = {{0.0f, 0.0f},        {1.0f / 144, 1.0f / 144}, {1.0f / 60, 1.0f / 60}, {0.25f, 0.25f},
                          {0.2500001f, 0.25f}, {60.0f, 0.25f},           {1e30f, 0.25f}};
    for (const Case& c : cases) {
        // Exact comparison: times up to the cap must come back unchanged, without rounding.
        EXPECT_EQ(detail::simulation_step(fw::Seconds(c.measured)).count(), c.step) << c.measured;
    }
}

}  // namespace
