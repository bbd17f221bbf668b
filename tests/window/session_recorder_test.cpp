// The session recorder without a window, and the tests' own session reader:
// the floats the lines hold, and the format it keeps to.

#include "session_recorder.h"
#include "session_file.h"

#include <session/call.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>

namespace {

// The tests' own reader takes back every float the recorder writes, bit for
// bit.
TEST(SessionLines, FloatsReadBackAsTheSameFloat) {
    constexpr float lowest_denormal = std::numeric_limits<float>::denorm_min();
    const float values[] = {
        0.0f,
        -0.0f,
        1.0f / 60,
        1.0f / 144,
        0.25f,
        0.1f,
        1.0f / 3,
        std::nextafter(1.0f, 2.0f),
        std::nextafter(0.25f, 0.0f),
        lowest_denormal,
        lowest_denormal * 3,
        std::numeric_limits<float>::min(),
        std::nextafter(std::numeric_limits<float>::min(), 0.0f),  // the largest denormal
        -3.0e-40f,
        16777217.0f,  // rounds to 2^24
        123456792.0f,
        -1.0e30f,
        3.0e38f,
        std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max(),
    };
    for (const float value : values) {
        std::string line;
        session::append_update(line, value);
        SCOPED_TRACE(line);
        ASSERT_EQ(line.rfind("update ", 0), 0u);
        ASSERT_EQ(line.back(), '\n');
        const std::string number = line.substr(7, line.size() - 8);
        EXPECT_EQ(number.find(' '), std::string::npos);
        const std::optional<float> back = test::session_float(number);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(value));

        std::string spawn;
        session::append_spawn(spawn, "sparks", value, -value);
        const test::Session session = test::read_session(spawn, {"sparks"});
        ASSERT_EQ(session.calls.size(), 1u) << spawn;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(session.calls[0].x), std::bit_cast<std::uint32_t>(value));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(session.calls[0].y), std::bit_cast<std::uint32_t>(-value));
    }
}

// flarebox's recorder is the session writer under flarebox's name.
TEST(SessionRecorder, ReportsAFailedWriteUnderFlareboxsName) {
    std::ostringstream errors;
    SessionRecorder recorder("/dev/full", errors);
    recorder.update(0.0f);
    recorder.flush();
    EXPECT_TRUE(recorder.failed());
    EXPECT_EQ(errors.str(), "flarebox: cannot write the session to /dev/full: No space left on device\n");
}

// The test's reader keeps to the shared format: what it accepts and what it
// calls malformed.
TEST(SessionReader, AcceptsTheFormatAndItsToleranceAndNothingElse) {
    const std::vector<std::string_view> names = {"fire", "rain"};
    const test::Session good = test::read_session(
        "# comment\n\nspawn fire 1 2\r\nspawn \t rain  -0.5e1\t3\nreset\nupdate 1\nupdate 0\nupdate 1e-3\n", names);
    EXPECT_TRUE(good.malformed.empty());
    ASSERT_EQ(good.calls.size(), 6u);
    EXPECT_EQ(good.comments, std::vector<std::string>{"# comment"});
    EXPECT_EQ(good.calls[1].name, "rain");
    EXPECT_EQ(good.calls[1].x, -5.0f);
    EXPECT_EQ(good.calls[5].dt, 0.001f);

    for (const char* bad :
         {"spawn smoke 1 2", "spawn fire 1", "spawn fire 1 2 3", "spawn fire 1 x", "spawn fire inf 2", "reset now",
          "update", "update -0.1", "update 1.5", "update nan", "update 0.1s", "Update 0.1", "draw", "update 1e39"}) {
        const test::Session session = test::read_session(std::string(bad) + "\n", names);
        EXPECT_EQ(session.malformed.size(), 1u) << bad;
        EXPECT_TRUE(session.calls.empty()) << bad;
    }
    EXPECT_FALSE(test::read_session("update 0.1\nupdate 0.", names).ends_with_newline);
}

}  // namespace
