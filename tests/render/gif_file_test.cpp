#include <render/gif_file.h>

#include "render_helpers.h"

#include <support/expect_error.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <malloc.h>

using fw::Color;
using fw::Surface;

namespace {

// A GifSink that writes into memory.
struct GifInMemory {
    explicit GifInMemory(bool animated) : sink(bytes, animated) {}

    // The file, finished and decoded.
    test::Gif decoded() {
        sink.finish();
        return test::decode_gif(std::string(bytes.bytes().begin(), bytes.bytes().end()));
    }

    render::ByteBuffer bytes;
    render::GifSink sink;
};

// The numbers, all of them (GoogleTest shows 32 at most).
std::string listed(const std::vector<int>& numbers) {
    std::string text;
    for (const int n : numbers) {
        if (!text.empty()) {
            text += ' ';
        }
        text += std::to_string(n);
    }
    return text;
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

TEST(GifFile, AStillHoldsTheLastPictureInTheColoursThatOccur) {
    Surface first(3, 2, Color(1, 2, 3, 255));
    Surface picture(3, 2, Color{});
    picture[0][1] = Color(200, 10, 20, 40);   // top left; alpha is dropped...
    picture[1][0] = Color(200, 10, 20, 255);  // ...so this is the same colour
    picture[2][1] = Color(255, 255, 255, 255);
    picture[2][0] = Color(0, 0, 255, 255);
    GifInMemory gif_file(false);
    gif_file.sink.add(first, 3, 0.05);
    gif_file.sink.add(picture, 6, 0.1);
    const test::Gif gif = gif_file.decoded();
    EXPECT_EQ(gif.width, 3);
    EXPECT_EQ(gif.height, 2);
    // In the order they first occur, top row first; the colour of the
    // picture before is not among them.
    ASSERT_EQ(gif.frames.size(), 1u);
    EXPECT_EQ(gif.frames[0].colors, (std::vector<Color>{Color(200, 10, 20, 255), Color(0, 0, 0, 255),
                                                        Color(255, 255, 255, 255), Color(0, 0, 255, 255)}));
    EXPECT_EQ(gif.frames[0].image, test::image_of(picture));
    EXPECT_EQ(gif.frames[0].delay, -1) << "a still has no delay";
    EXPECT_FALSE(gif.loops_forever);
}

TEST(GifFile, PixelsSurviveForEveryTableSize) {
    // 1 to 256 colours: tables of 2 to 256 entries, padded with black; and a
    // picture wider than the longest run held.
    for (const int colors : {1, 2, 3, 5, 17, 255, 256}) {
        const Surface picture = many_colors(600, 2, colors);
        GifInMemory gif_file(false);
        gif_file.sink.add(picture, 1, 0.0);
        const test::Gif gif = gif_file.decoded();
        ASSERT_EQ(gif.frames.size(), 1u);
        EXPECT_EQ(gif.frames[0].image, test::image_of(picture)) << colors << " colours";
        std::size_t table = 2;
        while (table < static_cast<std::size_t>(colors)) {
            table *= 2;
        }
        const std::vector<Color>& table_colors = gif.frames[0].colors;
        ASSERT_EQ(table_colors.size(), table) << colors << " colours";
        for (std::size_t i = 0; i < table; ++i) {
            EXPECT_EQ(table_colors[i],
                      i < static_cast<std::size_t>(colors) ? numbered(static_cast<int>(i)) : Color(0, 0, 0, 255))
                << i << " of " << colors << " colours";
        }
    }
}

// A picture of more than 256 colours takes the fixed table of 8 x 8 x 4
// levels, each pixel the nearest level in each channel; the frames of at
// most 256 around it stay exact, each with a table of its own.
TEST(GifFile, MoreThan256ColoursInAPictureAreReducedToTheFixedTable) {
    GifInMemory gif_file(true);
    const Surface before = many_colors(20, 20, 256);
    gif_file.sink.add(before, 1, 0.1);
    Surface many = many_colors(20, 20, 257, 512);
    // Nearest levels worked out by hand: red 8 levels of 255 / 7, blue 4 of 85.
    struct Case {
        Color pixel;
        Color reduced;
    };
    const Case cases[] = {
        {Color(0, 0, 0, 255), Color(0, 0, 0, 255)},
        {Color(255, 255, 255, 0), Color(255, 255, 255, 255)},
        {Color(18, 19, 42, 255), Color(0, 36, 0, 255)},  // 18 * 7 + 127 < 255; 19 * 7 + 127 = 260; 42 * 3 + 127 < 255
        {Color(200, 128, 43, 255), Color(182, 146, 85, 255)},  // levels 5, 4 and 1
    };
    for (int i = 0; i < 4; ++i) {
        many[19][i] = cases[i].pixel;
    }
    gif_file.sink.add(many, 2, 0.2);
    const Surface after = many_colors(20, 20, 256, 256);
    gif_file.sink.add(after, 3, 0.3);
    const test::Gif gif = gif_file.decoded();
    ASSERT_EQ(gif.frames.size(), 3u);
    EXPECT_EQ(gif.frames[0].image, test::image_of(before));
    EXPECT_EQ(gif.frames[2].image, test::image_of(after));
    const std::vector<Color>& table = gif.frames[1].colors;
    ASSERT_EQ(table.size(), 256u);
    EXPECT_EQ(table[(5 * 8 + 4) * 4 + 1], Color(182, 146, 85, 255));
    EXPECT_EQ(table[255], Color(255, 255, 255, 255));
    const test::Image& image = gif.frames[1].image;
    for (int i = 0; i < 4; ++i) {
        // Row 0 of the image is the picture's top row.
        EXPECT_EQ(image.at(19, 19 - i), cases[i].reduced) << i;
    }
}

TEST(GifFile, AnAnimationLoopsForeverWithEachFrameItsDelay) {
    GifInMemory gif_file(true);
    std::vector<Surface> pictures;
    const double times[] = {0.0333, 0.0667, 0.1, 0.1};
    for (int i = 0; i < 4; ++i) {
        pictures.push_back(many_colors(5, 4, i + 1));
        gif_file.sink.add(pictures.back(), i + 1, times[i]);
    }
    const test::Gif gif = gif_file.decoded();
    EXPECT_TRUE(gif.loops_forever);
    // The last picture, 0 s after the one before, is shown in its place.
    ASSERT_EQ(gif.frames.size(), 3u);
    const int delays[] = {3, 4, 3};
    const std::size_t shown[] = {0, 1, 3};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(gif.frames[i].image, test::image_of(pictures[shown[i]])) << "frame " << i;
        EXPECT_EQ(gif.frames[i].delay, delays[i]) << "frame " << i;
    }
}

// Each frame is shown for the rounded running total of the simulated time
// less that of the frame written before it. A picture that would be shown
// for less than min_gif_delay is merged into the next (the last into the
// one before it), so that the animation keeps the simulation's time to the
// hundredth, never lengthened, whatever the rate of its pictures.
TEST(GifFile, EachFrameIsShownForItsOwnTime) {
    struct Case {
        std::string what;
        std::vector<double> times;  // of the pictures, in seconds from the start
        std::vector<int> delays;
        std::vector<std::size_t> shown;  // the picture of each frame
    };
    std::vector<Case> cases{
        {"thirds of 1/10 s",
         {1 / 30.0, 2 / 30.0, 3 / 30.0, 4 / 30.0, 5 / 30.0, 6 / 30.0},
         {3, 4, 3, 3, 4, 3},
         {0, 1, 2, 3, 4, 5}},
        {"halves of hundredths", {0.125, 0.25, 0.375, 0.5}, {13, 12, 13, 12}, {0, 1, 2, 3}},
        {"one fast, merged into the next", {0.01, 0.02, 0.03, 0.13, 0.23}, {2, 11, 10}, {1, 3, 4}},
        {"the last too fast, shown for the one before", {0.02, 0.04, 0.05}, {2, 3}, {0, 2}},
        {"no time", {0.0, 0.0}, {2}, {1}},
    };
    // 30 pictures of 1/60 s, as a session's float steps add up: half a
    // second (it was 0.6 s, every frame lengthened to 2/100 s).
    Case sixtieths{"30 of 1/60 s", {}, {}, {}};
    double time = 0.0;
    for (std::size_t i = 0; i < 30; ++i) {
        time += static_cast<double>(1.0f / 60.0f);
        sixtieths.times.push_back(time);
        if (i % 3 != 1) {
            sixtieths.delays.push_back(i % 3 == 0 ? 2 : 3);
            sixtieths.shown.push_back(i);
        }
    }
    cases.push_back(sixtieths);
    // 50 of 1 ms, then 5 of 0.2 s: 1.05 s (it was 2 s).
    Case fast_then_slow{"50 of 1 ms, then 5 of 0.2 s", {}, {2, 2, 21, 20, 20, 20, 20}, {14, 34, 50, 51, 52, 53, 54}};
    time = 0.0;
    for (int i = 0; i < 55; ++i) {
        time += static_cast<double>(i < 50 ? 0.001f : 0.2f);
        fast_then_slow.times.push_back(time);
    }
    cases.push_back(fast_then_slow);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GifInMemory gif_file(true);
        std::vector<Surface> pictures;
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            pictures.push_back(many_colors(3, 2, 2, static_cast<int>(i)));
            gif_file.sink.add(pictures.back(), static_cast<int>(i + 1), c.times[i]);
        }
        const test::Gif gif = gif_file.decoded();
        std::vector<int> delays;
        for (const test::Gif::Frame& frame : gif.frames) {
            delays.push_back(frame.delay);
        }
        EXPECT_EQ(delays, c.delays) << listed(delays);
        ASSERT_EQ(gif.frames.size(), c.shown.size());
        for (std::size_t i = 0; i < c.shown.size(); ++i) {
            EXPECT_EQ(gif.frames[i].image, test::image_of(pictures[c.shown[i]])) << "frame " << i;
        }
        if (c.what != "no time") {
            EXPECT_EQ(gif.duration(), std::llround(c.times.back() * 100.0));
        }
    }
}

// A frame longer than the longest delay GIF holds (655.35 s) is written
// again as often as it takes, its time shared evenly, so the animation
// keeps the whole of it.
TEST(GifFile, AFrameLongerThanTheLongestDelayIsRepeated) {
    struct Case {
        std::vector<double> times;
        std::vector<int> delays;
        std::vector<int> pictures;  // which picture each frame of the file shows
    };
    const std::vector<Case> cases{
        {{655.35}, {65535}, {0}},
        {{655.36}, {32768, 32768}, {0, 0}},
        {{1000.0, 2000.0}, {50000, 50000, 50000, 50000}, {0, 0, 1, 1}},
        {{0.02, 1400.01, 1400.03}, {2, 46667, 46666, 46666, 2}, {0, 1, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        GifInMemory gif_file(true);
        std::vector<Surface> pictures;
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            pictures.push_back(many_colors(4, 3, static_cast<int>(i) + 1));
            gif_file.sink.add(pictures.back(), static_cast<int>(i + 1), c.times[i]);
        }
        const test::Gif gif = gif_file.decoded();
        std::vector<int> delays;
        for (const test::Gif::Frame& frame : gif.frames) {
            delays.push_back(frame.delay);
        }
        EXPECT_EQ(delays, c.delays) << c.times.back() << " s";
        ASSERT_EQ(gif.frames.size(), c.pictures.size());
        for (std::size_t i = 0; i < c.pictures.size(); ++i) {
            EXPECT_EQ(gif.frames[i].image, test::image_of(pictures[static_cast<std::size_t>(c.pictures[i])]))
                << c.times.back() << " s, frame " << i;
        }
        EXPECT_EQ(gif.duration(), std::llround(c.times.back() * 100.0));
    }
}

namespace {

// The bytes the C library's allocator holds, giflib's and operator new's
// alike (under a sanitizer, whose allocator it does not see, a constant).
std::size_t heap_in_use() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace

// Frames are written as they are added: the memory an animation holds does
// not grow with its frames.
TEST(GifFile, MemoryDoesNotGrowWithTheFrames) {
    // Counts the bytes and keeps none.
    struct Discard final : render::ByteOutput {
        void write(std::span<const unsigned char> bytes) override { written += bytes.size(); }
        std::size_t written = 0;
    } out;
    render::GifSink sink(out, true);
    const Surface picture = many_colors(64, 64, 40);
    int frame = 0;
    const auto add = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ++frame;
            sink.add(picture, frame, frame / 30.0);
        }
    };
    add(50);
    const std::size_t after_few = heap_in_use();
    const std::size_t written = out.written;
    add(5000);
    EXPECT_LE(heap_in_use(), after_few + std::size_t{64} * 1024) << "after " << frame << " frames";
    EXPECT_GT(out.written, written + std::size_t{5000} * 100) << "the frames are written out as they come";
    sink.finish();
}
