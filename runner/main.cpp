/*
 * Starts flarebox: reads the command line, loads the plugins, opens the session recorder, runs the
 * game and turns the way it ended into an exit status. The order matters, since bad arguments,
 * plugins or record files have to be refused before a window opens, and the recorder has to
 * outlive the game that writes to it. Every end after the recorder is set up goes through the
 * finish closure, whether the game returns, throws or loses its display, so that the session is
 * flushed and a failed write shows in the status. A stop signal ends the program only after that.
 */
#include "endings.h"
#include "particle_game.h"
#include "session_recorder.h"

#include <cmdline/table.h>
#include <plugins/loader.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// Exit statuses besides 0 (the game ended by Escape or its window closed)
// and the death by a stop signal (after the session is written).
constexpr int status_write_failed = 1;
constexpr int status_usage = 2;
constexpr int status_error = 255;  // the game could not start or stopped on an error

// What the command line asks for.
struct Arguments {
    bool help = false;
    std::optional<std::string> record;  // the FILE of --record
    std::vector<std::string> effects;   // the FILEs of --effects, in order
    bool move_instances = false;
};

const cmdline::Table<Arguments>& options() {
    // Built once, on the first call, and shared by the parser, the synopsis and the option list,
    // so the help text cannot drift from the options accepted.
    static const cmdline::Table<Arguments> table{
        .options =
            {
                {
                    .name = "--record",
                    .value = "FILE",
                    .help = "write every spawn, reset and update of the session to FILE as it happens, one text "
                            "line each (the first line says how); written out at least once a second and however "
                            "the game ends, in whole lines only. An existing FILE is replaced once the game runs. "
                            "If a write fails, flarebox says so once and plays on.",
                    .take = [](Arguments& args, std::string_view, std::string_view file) { args.record = file; },
                    .repeat = cmdline::Repeat::refused,
                },
                {
                    .name = "--effects",
                    .value = "FILE",
                    .help = "add the effects of the plugin FILE (a shared object built with "
                            "emberfx_add_effects_plugin) after the library's, in the menu; repeatable. Loading a "
                            "plugin runs its code: only the files named on the command line are loaded, never one "
                            "that a file names. A plugin that cannot be used is refused with status 2 before the "
                            "window opens. With --record the session names the plugins. FILE is looked at twice a "
                            "second: when it has been rebuilt, it is loaded again and replaces the effects (the "
                            "live ones are removed, as by F5), or the old effects run on if it is broken.",
                    .take = [](Arguments& args, std::string_view,
                               std::string_view file) { args.effects.emplace_back(file); },
                    .repeat = cmdline::Repeat::added,
                },
                {
                    .name = "--move-instances",
                    .value = "",
                    .help = "let the last effect spawned be moved and stopped: while the right mouse button is "
                            "held, it follows the cursor (its later particles start from there), and S stops it "
                            "(it emits no more, and its particles live out). Once it has ended, the right button "
                            "and S do nothing until the next spawn. Without this option they do nothing at all. "
                            "With --record the session holds the moves and stops.",
                    .take = [](Arguments& args, std::string_view, std::string_view) { args.move_instances = true; },
                },
                {
                    .name = "--help",
                    .value = "",
                    .help = "print this text and exit",
                    .take = [](Arguments& args, std::string_view, std::string_view) { args.help = true; },
                    .alone = true,
                },
            },
    };
    return table;
}

// The synopsis and the option list come from the table, but the keys and exit statuses are written
// by hand: a change to ParticleGame::on_key_down or to the status constants has to be repeated
// here.
std::string usage() {
    return "usage: flarebox " + cmdline::synopsis(options()) +
           "\n"
           "An interactive sandbox of the emberfx particle effects, in a window.\n"
           "\n"
           "  A or left arrow    previous effect      D or right arrow   next effect\n"
           "  left mouse button  spawn the effect     F5                 remove all effects\n"
           "  F9                 toggle vertical sync Escape             quit\n"
           "  with --move-instances:\n"
           "  right mouse button drag the last effect S                  stop it\n"
           "\n" +
           cmdline::list(options()) +
           "\n"
           "An option's value is the argument after it, or follows '=' (--record=FILE).\n"
           "\n"
           "Needs a display (X11 or Wayland) with OpenGL 3.3; EMBERFX_THREADS sets the\n"
           "number of threads of the particle library (default 1).\n"
           "\n"
           "An effect that fails while it runs (its particle type throws) is removed, with\n"
           "one line on standard error that names it, and the game plays on.\n"
           "\n"
           "Exit status: 0 ended by Escape or by closing the window, 1 a write failed (the\n"
           "session or this text), 2 bad command line, a FILE that cannot be written or a\n"
           "plugin that cannot be used, 255 the game could not start or stopped on an\n"
           "error (no display, the display's connection lost). Ctrl-C, SIGTERM and SIGHUP\n"
           "end it by that signal once the session is written; a second one ends it at once.\n";
}

}  // namespace

int main(int argc, char** argv) {
    // A write of the session to a pipe whose reader left, or beyond the
    // file-size limit, fails and is reported like any other.
    endings::ignore_write_signals();
    Arguments arguments;
    try {
        // Skips the program's name: an argc of 3 gives two arguments. With an argc of 0 the min
        // makes both ends equal argv, so the range is empty instead of reversed. The views point
        // into argv, which lasts as long as the program.
        const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
        cmdline::parse(options(), args, arguments);
    } catch (const cmdline::UsageError& error) {
        std::cerr << "flarebox: " << error.what() << "; see flarebox --help\n";
        return status_usage;
    }
    if (arguments.help) {
        std::cout << usage();
        std::cout.flush();
        // Tested after the flush, because a full disk or a closed pipe may show only when the
        // buffered text is written out.
        return std::cout ? 0 : status_write_failed;
    }
    std::vector<plugins::PluginPtr> loaded;
    try {
        // Done before the recorder is made, so a refused plugin ends the program before the record
        // file is opened. A PluginError counts as bad usage, status 2; any other standard
        // exception gives 255.
        loaded = plugins::load_plugins(arguments.effects);
    } catch (const plugins::PluginError& error) {
        // "cannot load the effects plugin FILE: REASON"
        std::cerr << "flarebox: " << error.what() << "\n";
        return status_usage;
    } catch (const std::exception& ex) {
        std::cerr << "Error while running game:\n" << ex.what() << "\n";
        return status_error;
    }
    // Stays null without --record. It is declared outside the try block below so that the game,
    // which holds a plain pointer to it, is destroyed first.
    std::unique_ptr<SessionRecorder> recorder;
    if (arguments.record) {
        try {
            recorder = std::make_unique<SessionRecorder>(*arguments.record, std::cerr);
        } catch (const std::system_error& error) {
            // "cannot record to FILE: REASON", the name made printable.
            std::cerr << "flarebox: " << error.what() << "\n";
            return status_usage;
        }
        // The header names the plugins whose effects the session spawns.
        recorder->name_plugins(loaded);
    }
    // Whatever ends the game, the session is written out, and a session that
    // could not be written whole says so in the status.
    const auto finish = [&](int status) {
        // Without a recorder the status passes through. A failed write replaces whatever came in:
        // 255 becomes 1 just as 0 does.
        if (recorder) {
            recorder->flush();
            if (recorder->failed()) {
                status = status_write_failed;
            }
        }
        return status;
    };
    // This closure and the next hold references to main's locals, and on_display_error keeps
    // copies of them, so what they refer to has to stay usable while an X handler can run.
    const auto display_error = [&](std::string_view what) {
        std::cerr << "Error while running game:\n" << what << "\n";
        return finish(status_error);
    };
    // A display lost after a stop signal ends the program as the signal does.
    const auto stopped = [&] { return finish(0); };
    // Until this point a stop signal ends the program at once, which loses nothing of a game. From
    // here on it only sets a flag that the game tests at each frame.
    endings::catch_stop_signals();
    int status = 0;
    try {
        // Set before the window is opened, so that a display error during the set-up is already
        // reported and given a status.
        endings::on_display_error(display_error, stopped);
        // The plugins are moved into the game, so name_plugins had to read them before this.
        ParticleGame game(recorder.get(), std::move(loaded), std::cerr, &endings::stop_signal());
        game.move_instances(arguments.move_instances);
        // Again once the window is there, in case its set-up replaced them.
        endings::on_display_error(display_error, stopped);
        game.run();
    } catch (const std::exception& ex) {
        std::cerr << "Error while running game:\n" << ex.what() << "\n";
        // Only notes the status: control falls through to finish, so the session up to the error
        // is still written. The game is already destroyed by then.
        status = status_error;
    }
    status = finish(status);
    // Closed by hand, because a death by signal runs no destructors.
    recorder.reset();
    // Only a clean end dies by the signal: after Ctrl-C, a session that could not be written still
    // gives status 1. When no signal came, the call returns and 0 is the result.
    if (status == 0) {
        endings::end_by_stop_signal();
    }
    return status;
}
