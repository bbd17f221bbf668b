// ParticleGame's frames without its frame loop: update called with chosen
// frame times, on a surface of the test's own, while the game's hidden
// window waits on a private X server.

#include "particle_game.h"
#include "screen_helpers.h"
#include "x_session.h"

#include <framework/surface.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Rows y0 <= y < y1 of the surface's columns x < x1, top row first: '.' for
// black, 'r' for the overlay's red, 'c' for the marker's cyan, '#' for
// anything else.
std::string rows(const fw::Surface& surface, int y0, int y1, int x1 = 256) {
    std::string result;
    for (int y = y1 - 1; y >= y0; --y) {
        for (int x = 0; x < x1; ++x) {
            const fw::Color color = surface[x][y];
            result += color == fw::Color()         ? '.'
                      : color == test::overlay_red ? 'r'
                      : color == test::marker_cyan ? 'c'
                                                   : '#';
        }
        result += '\n';
    }
    return result;
}

// The line above the menu shows the rate of the frame just measured: the
// frame before does not linger, and a frame longer than the stall cap shows
// its own length, not the quarter second the simulation was given.
TEST(ParticleGameFrame, ShowsTheRateOfTheMeasuredFrameTime) {
    const test::XServer x;
    ParticleGame game;
    fw::Surface surface(256, 256, fw::Color());
    struct Case {
        float seconds;
        const char* line;
    };
    const Case cases[] = {
        {0.5f, "FPS: 2.000000"},  {0.02f, "FPS: 50.000000"}, {1.0f, "FPS: 1.000000"},
        {60.0f, "FPS: 0.016667"}, {0.0f, "FPS: inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        game.update(surface, fw::Seconds(c.seconds));
        fw::Surface expected = test::menu_surface("F5: reset LMB: spawn <1/6> example");
        expected.draw_text(c.line, 10, 20, test::overlay_red);
        expected[0][0] = test::marker_cyan;
        EXPECT_TRUE(rows(surface, 0, surface.height()) == rows(expected, 0, expected.height()))
            << "the frame-rate line:\n"
            << rows(surface, 18, 30, 128) << "instead of\n"
            << rows(expected, 18, 30, 128);
    }
}

}  // namespace
