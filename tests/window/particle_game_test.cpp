// ParticleGame's frames without its frame loop: update called with chosen
// frame times, on a surface of the test's own, while the game's hidden
// window waits on a private X server.

#include "particle_game.h"
#include "screen_helpers.h"
#include "session_player.h"
#include "session_recorder.h"
#include "x_session.h"

#include <framework/surface.h>
#include <particles/simulation.h>
#include <session/call.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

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

// What the game draws for a frame after `simulation` made its calls: the
// particles, the menu line of entry `index`, the frame-rate line of `step`
// and the marker.
fw::Surface frame_picture(const particles::ParticleSimulation& simulation, int index, float step, int x, int y) {
    const std::vector<std::string_view>& names = simulation.system_names();
    fw::Surface surface(256, 256, fw::Color());
    simulation.draw(surface);
    surface.draw_text("F5: reset LMB: spawn <" + std::to_string(index + 1) + "/" + std::to_string(names.size()) + "> " +
                          std::string(names[static_cast<std::size_t>(index)]),
                      10, 10, test::overlay_red);
    surface.draw_text("FPS: " + std::to_string(1.0f / step), 10, 20, test::overlay_red);
    surface[x][y] = test::marker_cyan;
    return surface;
}

std::string file_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A replay: each frame makes one recorded frame's calls and steps by the
// recorded step whatever the frame measured, so every picture is the one
// the calls draw, with the recorded step's rate, the menu on each spawn's
// effect and the marker on its point; the frame with the last calls shows
// the selection and cursor the replay ends with, and the frames after it are
// live. A selection from outside waits for the end, as input does. The recording holds the replayed calls, then the live ones; a second
// replay's start IDs are recorded as the starts' numbers in that recording.
TEST(ParticleGameReplay, DrawsTheRecordedFramesThenPlaysOnRecordingOnTop) {
    const test::XServer x;
    char name[] = "/tmp/flarebox-replay-test-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string path = name;
    const std::string replayed = std::string(session::header) +
                                 "update 0\nspawn fire 64 100\nupdate 0.015625\nstart rain 128 200\nupdate 0.03125\n"
                                 "move 1 130 190\nupdate 0.015625\n# a comment\nspawn sparks 10 20\nupdate 0.5\n";
    {
        std::ostringstream errors;
        SessionRecorder recorder(path, errors);
        ParticleGame game(&recorder);
        const particles::SimulationHandle reference = particles::make_simulation();
        const std::vector<std::string_view>& names = reference->system_names();
        game.replay(std::make_unique<SessionPlayer>(replayed, names), {1, 200, 50});
        ASSERT_TRUE(game.replaying());

        struct Frame {
            const char* calls;  // what the reference makes before the update
            float step;
            int menu;
            int x;
            int y;
        };
        const Frame frames[] = {
            {"", 0.0f, 0, 0, 0},
            {"spawn fire 64 100", 0.015625f, 1, 64, 100},
            {"start rain 128 200", 0.03125f, 4, 128, 200},
            {"move", 0.015625f, 4, 130, 190},
            {"spawn sparks 10 20", 0.5f, 1, 200, 50},  // the last: the end's selection and cursor
        };
        std::optional<particles::InstanceHandle> rain;
        fw::Surface surface(256, 256, fw::Color());
        for (const Frame& frame : frames) {
            SCOPED_TRACE(frame.calls);
            EXPECT_TRUE(game.replaying());
            const std::string_view calls = frame.calls;
            if (calls.starts_with("spawn")) {
                const session::Call call = *session::read_line(calls);
                reference->spawn(call.name, call.x, call.y);
            } else if (calls.starts_with("start")) {
                rain = reference->spawn_instance("rain", 128, 200);
            } else if (calls == "move") {
                reference->move_instance(*rain, 130, 190);
            }
            reference->update(particles::Seconds(frame.step));
            game.select_entry(5);  // ignored while replaying
            game.update(surface, fw::Seconds(0.125f));
            EXPECT_TRUE(rows(surface, 0, 256) ==
                        rows(frame_picture(*reference, frame.menu, frame.step, frame.x, frame.y), 0, 256));
        }
        EXPECT_FALSE(game.replaying());

        // Live: the measured step, the end's selection and marker, and the
        // selection taken again.
        reference->update(particles::Seconds(0.125f));
        game.update(surface, fw::Seconds(0.125f));
        EXPECT_TRUE(rows(surface, 0, 256) == rows(frame_picture(*reference, 1, 0.125f, 200, 50), 0, 256));
        game.select_entry(5);
        EXPECT_EQ(game.current_entry().index, 5);

        // A second replay, of a start and its move: recorded under the
        // number the start has in this recording.
        game.replay(std::make_unique<SessionPlayer>("start fire 5 6\nmove 1 7 8\nupdate 0.25\n", names), {2, 3, 4});
        game.update(surface, fw::Seconds(0.125f));
        EXPECT_FALSE(game.replaying());
        EXPECT_EQ(errors.str(), "");
    }
    EXPECT_EQ(file_text(path), replayed.substr(0, replayed.find("# a comment")) +
                                   "spawn sparks 10 20\nupdate 0.5\nupdate 0.125\nstart fire 5 6\nmove 2 7 8\n"
                                   "update 0.25\n");
    unlink(path.c_str());
}

}  // namespace
