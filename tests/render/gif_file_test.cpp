#include <render/gif_file.h>

#include "render_helpers.h"

#include <support/expect_error.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using fw::Color;
using fw::Surface;

namespace {

test::Gif encoded(render::GifSink& sink) {
    const std::vector<unsigned char> bytes = sink.file();
    return test::decode_gif(std::string(bytes.begin(), bytes.end()));
}

// The colour numbered `n`, for n below 65536.
Color numbered(int n) {
    return Color(static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 9, 255);
}

// A picture of the `colors` colours numbered from `first`, one pixel each
// from the top left, the rest in the first of them.
Surface many_colors(int width, int height, int colors, int first = 0) {
    Surface surface(width, height, numbered(first));
    for (int i = 0; i < colors; ++i) {
        surface[i % width][height - 1 - i / width] = numbered(first + i);
    }
    return surface;
}

}  // namespace

TEST(GifFile, DelayIsTheRoundedRunningTotalLessWhatIsShown) {
    struct Case {
        double time;
        long long shown;
        int delay;
    };
    const Case cases[] = {
        {0.05, 0, 5},  {0.0333, 0, 3},     {0.0667, 3, 4},  // the total rounds, not each step
        {0.1, 7, 3},   {0.0, 0, 2},        {0.011, 0, 2},   // never less than 2
        {0.05, 6, 2},  {0.125, 6, 7},                       // ahead, then caught up
        {0.005, 0, 2}, {1000.0, 0, 65535}, {700.0, 65535, 4465},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render::gif_delay(c.time, c.shown), c.delay) << c.time << " s after " << c.shown;
    }
}

TEST(GifFile, AStillHoldsTheLastPictureInTheColoursThatOccur) {
    Surface first(3, 2, Color(1, 2, 3, 255));
    Surface picture(3, 2, Color{});
    picture[0][1] = Color(200, 10, 20, 40);   // top left; alpha is dropped...
    picture[1][0] = Color(200, 10, 20, 255);  // ...so this is the same colour
    picture[2][1] = Color(255, 255, 255, 255);
    picture[2][0] = Color(0, 0, 255, 255);
    render::GifSink sink(false);
    sink.add(first, 3, 0.05);
    sink.add(picture, 6, 0.1);
    const test::Gif gif = encoded(sink);
    EXPECT_EQ(gif.width, 3);
    EXPECT_EQ(gif.height, 2);
    // In the order they first occur, top row first; the colour of the
    // picture before is not among them.
    EXPECT_EQ(gif.colors, (std::vector<Color>{Color(200, 10, 20, 255), Color(0, 0, 0, 255), Color(255, 255, 255, 255),
                                              Color(0, 0, 255, 255)}));
    ASSERT_EQ(gif.frames.size(), 1u);
    EXPECT_EQ(gif.frames[0].image, test::image_of(picture));
    EXPECT_EQ(gif.frames[0].delay, -1) << "a still has no delay";
    EXPECT_FALSE(gif.loops_forever);
}

TEST(GifFile, PixelsSurviveForEveryTableSize) {
    // 1 to 256 colours: tables of 2 to 256 entries, padded with black; and a
    // picture wider than the longest run held.
    for (const int colors : {1, 2, 3, 5, 17, 255, 256}) {
        const Surface picture = many_colors(600, 2, colors);
        render::GifSink sink(false);
        sink.add(picture, 1, 0.0);
        const test::Gif gif = encoded(sink);
        ASSERT_EQ(gif.frames.size(), 1u);
        EXPECT_EQ(gif.frames[0].image, test::image_of(picture)) << colors << " colours";
        std::size_t table = 2;
        while (table < static_cast<std::size_t>(colors)) {
            table *= 2;
        }
        ASSERT_EQ(gif.colors.size(), table) << colors << " colours";
        for (std::size_t i = 0; i < table; ++i) {
            EXPECT_EQ(gif.colors[i],
                      i < static_cast<std::size_t>(colors) ? numbered(static_cast<int>(i)) : Color(0, 0, 0, 255))
                << i << " of " << colors << " colours";
        }
    }
}

TEST(GifFile, MoreThan256ColoursAreRefused) {
    const std::string message = "cannot encode the animation: its pictures hold more than 256 colours";
    render::GifSink still(false);
    test::expect_error<std::runtime_error>([&] { still.add(many_colors(20, 20, 257), 1, 0.1); }, message);
    // Over several frames: 100, then 156 more, then one more.
    render::GifSink sink(true);
    sink.add(many_colors(20, 20, 100), 1, 0.1);
    sink.add(many_colors(20, 20, 156, 100), 2, 0.2);
    test::expect_error<std::runtime_error>([&] { sink.add(many_colors(20, 20, 1, 256), 3, 0.3); }, message);
}

TEST(GifFile, AnAnimationLoopsForeverWithEachFrameItsDelay) {
    render::GifSink sink(true);
    std::vector<Surface> pictures;
    const double times[] = {0.0333, 0.0667, 0.1, 0.1};
    for (int i = 0; i < 4; ++i) {
        pictures.push_back(many_colors(5, 4, i + 1));
        sink.add(pictures.back(), i + 1, times[i]);
    }
    const test::Gif gif = encoded(sink);
    EXPECT_TRUE(gif.loops_forever);
    ASSERT_EQ(gif.frames.size(), 4u);
    const int delays[] = {3, 4, 3, 2};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(gif.frames[i].image, test::image_of(pictures[i])) << "frame " << i;
        EXPECT_EQ(gif.frames[i].delay, delays[i]) << "frame " << i;
    }
}
