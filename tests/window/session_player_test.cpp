// The session player without a window: the sessions it refuses, in words,
// and the frames it hands out.

#include "session_player.h"

#include <session/call.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Kind = session::Call::Kind;

constexpr std::string_view effects[] = {"fire", "rain"};

// The message a session is refused with, or "" when it is taken.
std::string refusal(const std::string& text) {
    try {
        const SessionPlayer player(text, effects);
        return "";
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
}

TEST(SessionPlayer, RefusesASessionItCannotReplayNamingTheLine) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"spawn fire 1 2\nupdate 0.5\nspwan fire 1 2\n",
         "line 3: unknown call 'spwan' (the calls are spawn, reset, update, start, move, stop and remove)"},
        {"update 2\n", "line 1: update: DT must be from 0 to 1 seconds, not '2'"},
        {"# a comment\nspawn smoke 1 2\n", "line 2: no such effect: 'smoke' (the effects are fire, rain)"},
        {"start fire 1 2\nmove 2 3 4\n", "line 2: ID 2 names no start: the session has 1 before it"},
        {"stop 1\n", "line 1: ID 1 names no start: the session has none before it"},
        {std::string("spawn fire 1 2\nupdate 0.5\0\n", 26),
         "line 2: a NUL byte at byte 11 of 'update 0.5\\x00': sessions are text"},
        {"spawn fire 1 2\n" + std::string(5000, '#') + "\n",
         "line 2: a line longer than 4096 bytes, starting '" + std::string(64, '#') + "'"},
        {"# only a comment\n\n", "the session holds no calls"},
        {"", "the session holds no calls"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(refusal(c.text), c.message);
    }
    EXPECT_EQ(refusal(std::string(session::header) + "spawn rain 1 2\r\nupdate\t0.5"), "");
}

// A frame is the calls up to and including an update; what follows the
// last update is a frame of its own, and the comments and empty lines after
// the last call do not hold the player back.
TEST(SessionPlayer, HandsOutTheCallsAFrameAtATime) {
    SessionPlayer player(std::string(session::header) +
                             "update 0\nspawn fire 1 2\n# between\nstart rain 3 4\nmove 1 5 6\nupdate 0.25\n\n"
                             "reset\nupdate 0.5\nspawn rain 7 8\n# the end\n\n",
                         effects);
    EXPECT_EQ(player.updates(), 3u);
    EXPECT_DOUBLE_EQ(player.seconds(), 0.75);
    std::vector<std::vector<Kind>> frames;
    while (!player.at_end()) {
        std::vector<Kind>& frame = frames.emplace_back();
        EXPECT_TRUE(player.next_frame([&](const session::Call& call) { frame.push_back(call.kind); }));
    }
    const std::vector<std::vector<Kind>> expected = {
        {Kind::update},
        {Kind::spawn, Kind::start, Kind::move, Kind::update},
        {Kind::reset, Kind::update},
        {Kind::spawn},
    };
    EXPECT_EQ(frames, expected);
    EXPECT_FALSE(player.next_frame([](const session::Call&) { ADD_FAILURE() << "a call after the end"; }));
}

}  // namespace
