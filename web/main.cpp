// flarebox in a web page: the same ParticleGame as the desktop program, run
// by the browser's animation frames, with the showcase effects of
// showcase.h after the catalogue's. The page (index.html) gives the canvas
// its room, lists the effects it is told of and shows a message when the
// game cannot start or ends.
//
// Arguments, which the page passes from its address: "--record FILE" writes
// the session to FILE in the page's in-memory file system, for the browser
// test, which reads it back after flarebox_flush_session().

#include "particle_game.h"
#include "session_recorder.h"
#include "showcase.h"

#include <particles/effects.h>
#include <particles/simulation.h>
#include <plugins/loader.h>

#include <emscripten.h>

#include <exception>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace {

// clang-format off
EM_JS(void, page_effect_names, (const char* names), {
    if (Module['onEffectNames']) Module['onEffectNames'](UTF8ToString(names).split('\n'));
});
EM_JS(void, page_start_failed, (const char* error), {
    if (Module['onStartFailed']) Module['onStartFailed'](UTF8ToString(error));
});
// clang-format on

// Game::run returns to the browser and leaves main's stack behind, so what
// the frames use lives here.
std::unique_ptr<SessionRecorder> recorder;
std::unique_ptr<ParticleGame> game;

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

}  // extern "C"

int main(int argc, char** argv) {
    const std::span<char* const> arguments(argv, static_cast<std::size_t>(argc));
    try {
        if (arguments.size() == 3 && std::string_view(arguments[1]) == "--record") {
            recorder = std::make_unique<SessionRecorder>(arguments[2], std::cerr);
        }
        plugins::Effects effects({web::showcase}, {});
        page_effect_names(effect_names(effects.simulation()).c_str());
        game = std::make_unique<ParticleGame>(recorder.get(), std::move(effects), std::cerr);
        game->run();
    } catch (const std::exception& error) {
        std::cerr << "Error while running game:\n" << error.what() << "\n";
        page_start_failed(error.what());
        return 1;
    }
    return 0;
}
