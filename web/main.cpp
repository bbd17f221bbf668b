// flarebox in a web page: the same ParticleGame as the desktop program, run
// by the browser's animation frames, with the showcase effects of
// showcase.h after the catalogue's. The page (index.html) gives the canvas
// its room, lists the effects it is told of and shows a message when the
// game cannot start or ends.
//
// The page always records its session, to /session.txt in its in-memory
// file system ("--record FILE" records to FILE instead), up to
// session_limit bytes; flarebox_flush_session() writes out what is held, so
// that the page can share it and the browser test read it.
//
// "--session-limit BYTES" records less (the browser test's sessions too
// long to share).
//
// "--replay FILE --select NAME --cursor X Y" replays the session of FILE,
// which a share link held (flarebox-share.js writes it there), and then
// plays on: NAME is the effect the menu selects and (X, Y) the marker's
// pixel once the replay is over. A session, an effect or a pixel that
// cannot be used is refused in words on the page (an event of the window),
// and the page starts as without it.

#include "particle_game.h"
#include "session_player.h"
#include "session_recorder.h"
#include "showcase.h"

#include <particles/effects.h>
#include <particles/simulation.h>
#include <plugins/loader.h>
#include <text/quote.h>

#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// clang-format off
EM_JS(void, page_effect_names, (const char* names), {
    if (Module['onEffectNames']) Module['onEffectNames'](UTF8ToString(names).split('\n'));
});
EM_JS(void, page_start_failed, (const char* error), {
    if (Module['onStartFailed']) Module['onStartFailed'](UTF8ToString(error));
});
// The page's share script listens for these on the window.
EM_JS(void, page_replay_refused, (const char* reason), {
    window.dispatchEvent(new CustomEvent('flarebox-replay-refused', { detail: UTF8ToString(reason) }));
});
EM_JS(void, page_replay_started, (double seconds), {
    window.dispatchEvent(new CustomEvent('flarebox-replay-started', { detail: seconds }));
});
// clang-format on

// Game::run returns to the browser and leaves main's stack behind, so what
// the frames use lives here.
std::unique_ptr<SessionRecorder> recorder;
std::unique_ptr<ParticleGame> game;

// The most a recorded session holds, its header included: what a share link
// may carry (flarebox-share.js takes as much from a link). At 60 frames a
// second a session takes about 20 bytes a frame, so this is some 14
// minutes of play; the recording stops there and the page then says that
// the session is too long to share.
constexpr std::uint64_t session_limit = std::uint64_t{1} << 20;

// A replay that the page's arguments ask for.
struct ReplayRequest {
    std::string file;
    std::string effect;
    std::string cursor_x;
    std::string cursor_y;
};

struct Arguments {
    std::string record = "/session.txt";
    std::uint64_t record_limit = session_limit;
    std::optional<ReplayRequest> replay;
};

Arguments parse(std::span<char* const> arguments) {
    Arguments parsed;
    ReplayRequest replay;
    bool replays = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        const std::size_t left = arguments.size() - i - 1;
        if (argument == "--record" && left >= 1) {
            parsed.record = arguments[++i];
        } else if (argument == "--session-limit" && left >= 1) {
            const std::string bytes = arguments[++i];
            if (bytes.empty() || bytes.size() > 9 ||
                !std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                throw std::invalid_argument("--session-limit takes a number of bytes, not " + text::quoted(bytes));
            }
            parsed.record_limit = std::min<std::uint64_t>(std::stoull(bytes), session_limit);
        } else if (argument == "--replay" && left >= 1) {
            replay.file = arguments[++i];
            replays = true;
        } else if (argument == "--select" && left >= 1) {
            replay.effect = arguments[++i];
        } else if (argument == "--cursor" && left >= 2) {
            replay.cursor_x = arguments[++i];
            replay.cursor_y = arguments[++i];
        } else {
            throw std::invalid_argument("unknown argument " + text::quoted(argument));
        }
    }
    if (replays) {
        parsed.replay = replay;
    }
    return parsed;
}

// A pixel coordinate from 0 to size - 1, in decimal digits.
std::int32_t pixel(const std::string& text, int size) {
    const bool digits = !text.empty() && text.size() <= 3 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stoi(text) >= size) {
        throw std::invalid_argument("the cursor " + text::quoted(text) + " is not a pixel of the surface (0 to " +
                                    std::to_string(size - 1) + ")");
    }
    return std::stoi(text);
}

// Starts the replay that `request` asks for, or says on the page why not.
void start_replay(ParticleGame& game, const ReplayRequest& request, std::span<const std::string_view> names) {
    try {
        std::ifstream file(request.file, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        if (!file) {
            throw std::invalid_argument("cannot read " + text::quoted(request.file));
        }
        // The player keeps its own copy.
        file.close();
        std::remove(request.file.c_str());
        auto player = std::make_unique<SessionPlayer>(text.str(), names);
        const auto effect = std::find(names.begin(), names.end(), request.effect);
        if (effect == names.end()) {
            throw std::invalid_argument("no such effect: " + text::quoted(request.effect) + " (the effects are " +
                                        text::listed(names) + ")");
        }
        const ParticleGame::ReplayEnd end{static_cast<std::int32_t>(effect - names.begin()),
                                          pixel(request.cursor_x, 256), pixel(request.cursor_y, 256)};
        const double seconds = player->seconds();
        game.replay(std::move(player), end);
        page_replay_started(seconds);
    } catch (const std::invalid_argument& error) {
        page_replay_refused(error.what());
    }
}

std::string effect_names(const particles::ParticleSimulation& simulation) {
    std::string names;
    for (const std::string_view name : simulation.system_names()) {
        if (!names.empty()) {
            names += '\n';
        }
        names += name;
    }
    return names;
}

}  // namespace

extern "C" {

// Writes out the session held so far; nothing when not recording.
EMSCRIPTEN_KEEPALIVE void flarebox_flush_session() {
    if (recorder) {
        recorder->flush();
    }
}

// The page's controls: the effect list selects the menu's entry `index`
// (wrapping as the keys do), and the page reads back the one selected, every
// frame, since the keys change it too; 0 before the game is made.
EMSCRIPTEN_KEEPALIVE void flarebox_select(int index) {
    if (game) {
        game->select_entry(index);
    }
}

EMSCRIPTEN_KEEPALIVE int flarebox_selected() {
    return game ? game->current_entry().index : 0;
}

// The page's switch "move instances", the desktop's --move-instances: with
// `on` not 0 a spawn is an instance that the right button (on a touch
// screen, the touch that spawned it) drags and S stops.
EMSCRIPTEN_KEEPALIVE void flarebox_move_instances(int on) {
    if (game) {
        game->move_instances(on != 0);
    }
}

// 1 while the frames follow the browser's animation frames (vertical sync,
// F9 switches), 0 while they run as fast as its timers allow.
EMSCRIPTEN_KEEPALIVE int flarebox_vsync() {
    return game && game->vsync() ? 1 : 0;
}

// 1 when the recording stopped at session_limit (or on a failed write), so
// that the session is not whole; 0 while it records.
EMSCRIPTEN_KEEPALIVE int flarebox_session_cut() {
    return recorder && (recorder->full() || recorder->failed()) ? 1 : 0;
}

// What a share link holds besides the calls and the menu's entry
// (flarebox_selected): the cursor marker's pixel.
EMSCRIPTEN_KEEPALIVE int flarebox_cursor_x() {
    return game ? game->cursor().first : 0;
}
EMSCRIPTEN_KEEPALIVE int flarebox_cursor_y() {
    return game ? game->cursor().second : 0;
}

// 1 while a replay runs, 0 before the game starts and once it is over.
EMSCRIPTEN_KEEPALIVE int flarebox_replaying() {
    return game && game->replaying() ? 1 : 0;
}

}  // extern "C"

int main(int argc, char** argv) {
    const std::span<char* const> arguments(argv, static_cast<std::size_t>(argc));
    try {
        const Arguments parsed = parse(arguments);
        recorder = std::make_unique<SessionRecorder>(parsed.record, std::cerr);
        recorder->limit_bytes(parsed.record_limit);
        plugins::Effects effects({web::showcase}, {});
        page_effect_names(effect_names(effects.simulation()).c_str());
        const std::vector<std::string> names(effects.simulation().system_names().begin(),
                                             effects.simulation().system_names().end());
        game = std::make_unique<ParticleGame>(recorder.get(), std::move(effects), std::cerr);
        if (parsed.replay) {
            start_replay(*game, *parsed.replay, std::vector<std::string_view>(names.begin(), names.end()));
        }
        game->run();
    } catch (const std::exception& error) {
        std::cerr << "Error while running game:\n" << error.what() << "\n";
        page_start_failed(error.what());
        return 1;
    }
    return 0;
}
