#include "particle_game.h"
#include "session_recorder.h"

#include <plugins/loader.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr std::string_view usage =
    "usage: flarebox [--help | [--record FILE] [--effects FILE]...]\n"
    "An interactive sandbox of the emberfx particle effects, in a window.\n"
    "\n"
    "  A or left arrow    previous effect      D or right arrow   next effect\n"
    "  left mouse button  spawn the effect     F5                 remove all effects\n"
    "  F9                 toggle vertical sync Escape             quit\n"
    "\n"
    "  --record FILE  write every spawn, reset and update of the session to FILE\n"
    "                 as it happens, one text line each (the first line says how);\n"
    "                 written out at least once a second and at the end. If a write\n"
    "                 fails, flarebox says so, plays on and exits with status 1.\n"
    "  --effects FILE add the effects of the plugin FILE (a shared object built with\n"
    "                 emberfx_add_effects_plugin) after the library's, in the menu;\n"
    "                 repeatable. Loading a plugin runs its code: only the files named\n"
    "                 on the command line are loaded, never one that a file names.\n"
    "                 A plugin that cannot be used is refused with status 2 before\n"
    "                 the window opens. With --record the session names the plugins.\n"
    "                 FILE is looked at twice a second: when it has been rebuilt, it\n"
    "                 is loaded again and replaces the effects (the live ones are\n"
    "                 removed, as by F5), or the old effects run on if it is broken.\n"
    "\n"
    "Needs a display (X11 or Wayland) with OpenGL 3.3; EMBERFX_THREADS sets the\n"
    "number of threads of the particle library (default 1).\n";

// Exit statuses besides 0 and the -1 of an error that ends the game.
constexpr int status_record_failed = 1;
constexpr int status_usage = 2;

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> record_path;
    std::vector<std::string> effects_paths;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (argc == 2 && option == "--help") {
            std::cout << usage;
            std::cout.flush();
            return std::cout ? 0 : 1;
        }
        if (option == "--record" && i + 1 < argc && !record_path) {
            record_path = argv[++i];
        } else if (option == "--effects" && i + 1 < argc) {
            effects_paths.emplace_back(argv[++i]);
        } else {
            std::cerr << "flarebox: unknown option or argument\n\n" << usage;
            return status_usage;
        }
    }
    // Each from a private copy, so that the files can be rebuilt while
    // their code runs.
    std::vector<plugins::PluginPtr> loaded;
    try {
        loaded = plugins::load_plugins(effects_paths, plugins::Source::private_copy);
    } catch (const plugins::PluginError& error) {
        // "cannot load the effects plugin FILE: REASON"
        std::cerr << "flarebox: " << error.what() << "\n";
        return status_usage;
    } catch (const std::exception& ex) {
        std::cerr << "Error while running game:\n" << ex.what() << "\n";
        return -1;
    }
    std::unique_ptr<SessionRecorder> recorder;
    if (record_path) {
        try {
            recorder = std::make_unique<SessionRecorder>(*record_path, std::cerr);
        } catch (const std::system_error& error) {
            // "cannot record to FILE: REASON", the name made printable.
            std::cerr << "flarebox: " << error.what() << "\n";
            return status_usage;
        }
        // The header names the plugins whose effects the session spawns;
        // emberfx-render --effects FILE --replay replays it with them.
        for (const plugins::PluginPtr& plugin : loaded) {
            std::error_code error;
            const std::filesystem::path absolute = std::filesystem::absolute(plugin->path(), error);
            std::string line = "effects plugin: " + (error ? plugin->path() : absolute.lexically_normal().string());
            for (std::size_t i = 0; i < plugin->names().size(); ++i) {
                line += (i == 0 ? " (" : ", ") + plugin->names()[i];
            }
            recorder->comment(line + ")");
        }
    }
    int status = 0;
    try {
        ParticleGame game(recorder.get(), std::move(loaded), std::cerr);
        game.run();
    } catch (const std::exception& ex) {
        std::cerr << "Error while running game:\n" << ex.what() << "\n";
        status = -1;
    }
    if (recorder) {
        recorder->flush();
        if (recorder->failed() && status == 0) {
            status = status_record_failed;
        }
    }
    return status;
}
