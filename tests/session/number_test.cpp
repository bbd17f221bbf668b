// Reading a float: the whole text as the nearest float, and one rule for
// every decimal beyond the range of a float.

#include <session/number.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

using session::FloatText;

TEST(ReadFloat, EveryDecimalBelowTheRangeIsTheNearestFloatAndAboveItIsOutOfRange) {
    struct Case {
        std::string text;
        FloatText kind;
        float value;
    };
    const float least = std::numeric_limits<float>::denorm_min();
    const Case cases[] = {
        {"0.25", FloatText::number, 0.25f},
        {"1e-45", FloatText::number, least},
        {"1e-46", FloatText::number, 0.0f},
        {"-1e-46", FloatText::number, -0.0f},
        {"1e-320", FloatText::number, 0.0f},  // a denormal double, then 0 as a float
        {"1e-400", FloatText::number, 0.0f},  // below every double too
        {"-1e-400", FloatText::number, -0.0f},
        {"0.000000000000000000000000000000000000000000000001e-400", FloatText::number, 0.0f},
        {"1e-99999999999999999999999", FloatText::number, 0.0f},
        {"123456789e-500", FloatText::number, 0.0f},
        {"1e39", FloatText::out_of_range, 0.0f},
        {"1e400", FloatText::out_of_range, 0.0f},
        {"-1e400", FloatText::out_of_range, 0.0f},
        {"0.00001e400", FloatText::out_of_range, 0.0f},
        {"100000e-5000000000000000000000000", FloatText::number, 0.0f},
        {"1e", FloatText::malformed, 0.0f},
        {"", FloatText::malformed, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const session::FloatRead read = session::read_float(c.text);
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(read.value), std::bit_cast<std::uint32_t>(c.value));
    }
    EXPECT_TRUE(std::isinf(session::read_float("inf").value));
}
