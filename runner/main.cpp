#include "particle_game.h"
#include "session_recorder.h"

#include <plugins/loader.h>

#include <cstddef>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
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

// What the command line asks for.
struct Arguments {
    bool help = false;
    std::optional<std::string> record;  // the FILE of --record
    std::vector<std::string> effects;   // the FILEs of --effects, in order
};

// A command line that flarebox refuses; the message names what is wrong.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string quoted(std::string_view text) {
    return "'" + detail::printable(text) + "'";
}

// The arguments after the program's name, one at a time; an option's value is
// the argument after it, whatever that is.
Arguments parse_arguments(std::span<char* const> args) {
    Arguments arguments;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help") {
            arguments.help = true;
        } else if (arg == "--record") {
            if (i + 1 == args.size()) {
                throw UsageError("--record needs a FILE");
            }
            if (arguments.record) {
                throw UsageError("--record is given twice");
            }
            arguments.record = args[++i];
        } else if (arg == "--effects") {
            if (i + 1 == args.size()) {
                throw UsageError("--effects needs a FILE");
            }
            arguments.effects.emplace_back(args[++i]);
        } else if (arg.starts_with('-') && arg != "-") {
            throw UsageError("unknown option " + quoted(arg));
        } else {
            throw UsageError("unexpected argument " + quoted(arg));
        }
    }
    if (arguments.help && args.size() > 1) {
        throw UsageError("--help takes no other argument");
    }
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    try {
        const std::span<char* const> command_line(argv, static_cast<std::size_t>(argc));
        arguments = parse_arguments(command_line.empty() ? command_line : command_line.subspan(1));
    } catch (const UsageError& error) {
        std::cerr << "flarebox: " << error.what() << "; see flarebox --help\n";
        return status_usage;
    }
    if (arguments.help) {
        std::cout << usage;
        std::cout.flush();
        return std::cout ? 0 : 1;
    }
    // Each from a private copy, so that the files can be rebuilt while
    // their code runs.
    std::vector<plugins::PluginPtr> loaded;
    try {
        loaded = plugins::load_plugins(arguments.effects, plugins::Source::private_copy);
    } catch (const plugins::PluginError& error) {
        // "cannot load the effects plugin FILE: REASON"
        std::cerr << "flarebox: " << error.what() << "\n";
        return status_usage;
    } catch (const std::exception& ex) {
        std::cerr << "Error while running game:\n" << ex.what() << "\n";
        return -1;
    }
    std::unique_ptr<SessionRecorder> recorder;
    if (arguments.record) {
        try {
            recorder = std::make_unique<SessionRecorder>(*arguments.record, std::cerr);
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
