/*
 * Pins down the exact bytes Progress writes to a string stream, using durations of zero or one
 * hour so that no result hangs on real timing.
 */
#include <render/progress.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

using render::Progress;
using namespace std::chrono_literals;

TEST(Progress, RewritesOneLineAndErasesItAtTheEnd) {
    std::ostringstream out;
    std::string finished;
    {
        Progress progress(out, true, 0s, 0s);
        progress.frame(1, 200);
        progress.frame(2, 200);
        progress.finish();
        // \r returns to column one and \x1b[K clears to the line's end, so no leftover of a longer
        // line stays visible.
        EXPECT_EQ(out.str(),
                  "\remberfx-render: frame 1 of 200\x1b[K"
                  "\remberfx-render: frame 2 of 200\x1b[K"
                  "\r\x1b[K");
        finished = out.str();
    }
    // The destructor has run by now, after an explicit finish().
    EXPECT_EQ(out.str(), finished) << "nothing more once finished";
}

TEST(Progress, SilentWhenDisabledOrBeforeTheDelay) {
    std::ostringstream disabled_out;
    std::ostringstream early_out;
    {
        Progress disabled(disabled_out, false, 0s, 0s);
        Progress early(early_out, true, 1h, 0s);
        for (int frame = 1; frame <= 100; ++frame) {
            disabled.frame(frame, 100);
            early.frame(frame, 100);
        }
    }
    EXPECT_EQ(disabled_out.str(), "");
    EXPECT_EQ(early_out.str(), "") << "a short render shows no line and erases none";
}

TEST(Progress, RateLimited) {
    std::ostringstream out;
    Progress progress(out, true, 0s, 1h);
    for (int frame = 1; frame <= 100; ++frame) {
        progress.frame(frame, 100);
    }
    // Read while progress is still alive, so its destructor cannot have added anything.
    EXPECT_EQ(out.str(), "\remberfx-render: frame 1 of 100\x1b[K");
}
