// GIF output of whole scenarios: the frames are the PNG pictures of the same
// frames, and their delays follow the simulated time.

#include <render/frame_sink.h>
#include <render/gif_file.h>
#include <render/options.h>
#include <render/scenario.h>

#include "render_helpers.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

using render::Options;

namespace {

test::Gif gif_of(const Options& options) {
    const render::SimulationPtr simulation = render::make_simulation();
    render::ByteBuffer bytes;
    render::GifSink sink(bytes, options.every > 0);
    render::run_scenario(*simulation, options, sink);
    sink.finish();
    return test::decode_gif(std::string(bytes.bytes().begin(), bytes.bytes().end()));
}

test::Image png_picture(const Options& options) {
    const render::SimulationPtr simulation = render::make_simulation();
    return test::image_of(render::render(*simulation, options));
}

}  // namespace

TEST(GifScenario, EachFrameIsThePngPictureOfItsFrame) {
    Options options;
    options.spawns = {{"sparks", 24.0f, 16.0f, 0}, {"fire", 20.0f, 5.0f, 12}};
    options.frames = 43;
    options.width = 48;
    options.height = 32;
    options.scale_power = 1;
    options.every = 5;
    const test::Gif gif = gif_of(options);
    EXPECT_EQ(gif.width, 96);
    EXPECT_EQ(gif.height, 64);
    EXPECT_TRUE(gif.loops_forever);
    ASSERT_EQ(gif.frames.size(), 8u) << "frames 5, 10, ... 40, as the contact sheet's tiles";
    for (std::size_t i = 0; i < gif.frames.size(); ++i) {
        Options single = options;
        single.every = 0;
        single.frames = 5 * static_cast<int>(i + 1);
        if (single.frames <= 12) {
            single.spawns.pop_back();
        }
        EXPECT_EQ(gif.frames[i].image, png_picture(single)) << "frame " << single.frames;
    }

    // Without --every, one still: the PNG picture of the last frame.
    options.every = 0;
    const test::Gif still = gif_of(options);
    ASSERT_EQ(still.frames.size(), 1u);
    EXPECT_EQ(still.frames[0].image, png_picture(options));
    EXPECT_EQ(still.frames[0].delay, -1);
    EXPECT_FALSE(still.loops_forever);
}

TEST(GifScenario, DelaysFollowTheSimulatedTimeWithoutDrift) {
    struct Case {
        float dt;
        int every;
        int frames;
        std::vector<int> delays;
    };
    const std::vector<Case> cases{
        {1.0f / 60.0f, 3, 12, {5, 5, 5, 5}},
        {1.0f / 60.0f, 2, 12, {3, 4, 3, 3, 4, 3}},  // 3 1/3 each: rounded one by one, all would be 3
        {0.25f, 4, 8, {100, 100}},
        {1.0f / 60.0f, 1, 4, {2, 3, 2}},  // the second, too fast to show, merged into the third
        {1.0f / 60.0f, 1, 30, {2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3}},  // 0.5 s
        {0.0f, 2, 6, {2}},                                 // no time: the last picture, for the least delay
        {1.0f, 1000, 2000, {50000, 50000, 50000, 50000}},  // two frames of 1000 s, each shown twice
    };
    for (const Case& c : cases) {
        Options options;
        options.spawns = {{"fire", 4.0f, 2.0f, 0}};
        options.width = options.height = 8;
        options.dt = c.dt;
        options.every = c.every;
        options.frames = c.frames;
        const test::Gif gif = gif_of(options);
        std::vector<int> delays;
        for (const test::Gif::Frame& frame : gif.frames) {
            delays.push_back(frame.delay);
        }
        EXPECT_EQ(delays, c.delays) << "dt " << c.dt << ", every " << c.every;
    }

    // 300 frames of 1/30 s: ten seconds in all.
    Options options;
    options.spawns = {{"fire", 4.0f, 2.0f, 0}};
    options.width = options.height = 8;
    options.every = 2;
    options.frames = 600;
    const test::Gif gif = gif_of(options);
    ASSERT_EQ(gif.frames.size(), 300u);
    const int total = std::accumulate(gif.frames.begin(), gif.frames.end(), 0,
                                      [](int sum, const test::Gif::Frame& frame) { return sum + frame.delay; });
    EXPECT_EQ(total, 1000);
}
