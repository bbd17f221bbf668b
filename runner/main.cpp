#include "endings.h"
#include "particle_game.h"
#include "session_recorder.h"

#include <exception>
#include <iostream>
#include <memory>
#include <string_view>
#include <system_error>

namespace {

constexpr std::string_view usage =
    "usage: flarebox [--help | --record FILE]\n"
    "An interactive sandbox of the emberfx particle effects, in a window.\n"
    "\n"
    "  A or left arrow    previous effect      D or right arrow   next effect\n"
    "  left mouse button  spawn the effect     F5                 remove all effects\n"
    "  F9                 toggle vertical sync Escape             quit\n"
    "\n"
    "  --record FILE  write every spawn, reset and update of the session to FILE\n"
    "                 as it happens, one text line each (the first line says how);\n"
    "                 written out at least once a second and however the game ends,\n"
    "                 in whole lines only. An existing FILE is replaced once the game\n"
    "                 runs. If a write fails, flarebox says so once and plays on.\n"
    "\n"
    "Needs a display (X11 or Wayland) with OpenGL 3.3; EMBERFX_THREADS sets the\n"
    "number of threads of the particle library (default 1).\n"
    "\n"
    "Exit status: 0 ended by Escape or by closing the window, 1 a write failed (the\n"
    "session or this text), 2 bad command line or a FILE that cannot be written,\n"
    "255 the game could not start or stopped on an error (no display, the display's\n"
    "connection lost). Ctrl-C, SIGTERM and SIGHUP end it by that signal once the\n"
    "session is written; a second one ends it at once.\n";

// Exit statuses besides 0 (the game ended by Escape or its window closed)
// and the death by a stop signal (after the session is written).
constexpr int status_write_failed = 1;
constexpr int status_usage = 2;
constexpr int status_error = 255;  // the game could not start or stopped on an error

}  // namespace

int main(int argc, char** argv) {
    // A write of the session to a pipe whose reader left, or beyond the
    // file-size limit, fails and is reported like any other.
    endings::ignore_write_signals();
    std::unique_ptr<SessionRecorder> recorder;
    if (argc > 1) {
        const std::string_view option = argv[1];
        if (argc == 2 && option == "--help") {
            std::cout << usage;
            std::cout.flush();
            return std::cout ? 0 : status_write_failed;
        }
        if (argc == 3 && option == "--record") {
            try {
                recorder = std::make_unique<SessionRecorder>(argv[2], std::cerr);
            } catch (const std::system_error& error) {
                // "cannot record to FILE: REASON", the name made printable.
                std::cerr << "flarebox: " << error.what() << "\n";
                return status_usage;
            }
        } else {
            std::cerr << "flarebox: unknown option or argument\n\n" << usage;
            return status_usage;
        }
    }
    // Whatever ends the game, the session is written out, and a session that
    // could not be written whole says so in the status.
    const auto finish = [&](int status) {
        if (recorder) {
            recorder->flush();
            if (recorder->failed()) {
                status = status_write_failed;
            }
        }
        return status;
    };
    const auto display_error = [&](std::string_view what) {
        std::cerr << "Error while running game:\n" << what << "\n";
        return finish(status_error);
    };
    endings::catch_stop_signals();
    int status = 0;
    try {
        endings::on_display_error(display_error);
        ParticleGame game(recorder.get(), &endings::stop_signal());
        // Again once the window is there, in case its set-up replaced them.
        endings::on_display_error(display_error);
        game.run();
    } catch (const std::exception& ex) {
        std::cerr << "Error while running game:\n" << ex.what() << "\n";
        status = status_error;
    }
    status = finish(status);
    recorder.reset();
    if (status == 0) {
        endings::end_by_stop_signal();
    }
    return status;
}
