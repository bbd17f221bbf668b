// emberfx-render: runs the library's effects without a window and writes
// PNG pictures or GIF animations of them. See usage() for the command line.

#include <render/atomic_file.h>
#include <render/frame_sink.h>
#include <render/options.h>
#include <render/progress.h>
#include <render/scenario.h>
#include <render/session.h>

#include <plugins/loader.h>
#include <text/quote.h>

#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// The exit status once everything written has been flushed: a write to
// standard output or standard error that failed (a full disk, a closed pipe)
// is an error too, status 1.
int finish(int status) {
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "emberfx-render: cannot write to standard output\n";
        status = 1;
    }
    std::cerr.flush();
    if (!std::cerr) {
        status = 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // A write to a pipe whose reader left, or beyond the file-size limit,
    // fails with EPIPE or EFBIG and is reported, status 1, instead of
    // ending the program by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    render::Options options;
    try {
        options = render::parse_options(args);
    } catch (const render::UsageError& error) {
        std::cerr << "emberfx-render: " << error.what() << "\n\n" << render::usage();
        return 2;
    }
    if (options.help) {
        std::cout << render::usage();
        return finish(0);
    }
    // Loaded and checked before anything is read or written; `effects` below
    // keeps them loaded while its simulation exists.
    std::vector<plugins::PluginPtr> loaded;
    try {
        loaded = plugins::load_plugins(options.effects);
    } catch (const plugins::PluginError& error) {
        // "cannot load the effects plugin FILE: REASON"
        std::cerr << "emberfx-render: " << error.what() << '\n';
        return finish(2);
    } catch (const std::exception& error) {
        std::cerr << "emberfx-render: " << error.what() << '\n';
        return finish(1);
    }
    try {
        const plugins::Effects effects(std::move(loaded));
        particles::ParticleSimulation* const simulation = &effects.simulation();
        if (options.list) {
            for (const std::string_view name : simulation->system_names()) {
                std::cout << text::printable(name) << '\n';
            }
            return finish(0);
        }
        // A session is read and checked whole before anything is written.
        std::optional<render::Session> session;
        int updates = options.frames;
        if (options.replay.empty()) {
            render::check_spawn_names(*simulation, options);
            for (const std::string& warning : render::spawns_outside(options)) {
                std::cerr << "emberfx-render: warning: " << warning << '\n';
            }
        } else {
            session = render::read_session(options.replay, simulation->system_names());
            render::check_replay(options, *session);
            updates = session->updates();
        }
        // Made before rendering, so an unwritable place fails at once.
        render::AtomicFile out(options.out);
        out.remove_on_signals();
        // A GIF animation is written as it is made, a PNG once it is whole.
        const std::unique_ptr<render::FrameSink> sink = render::make_sink(options, updates, out);
        {
            render::Progress progress(std::cerr, ::isatty(STDERR_FILENO) == 1);
            if (options.replay.empty()) {
                render::run_scenario(*simulation, options, *sink, &progress);
            } else {
                render::replay(*simulation, *session, options, *sink, &progress, &std::cerr);
            }
        }
        sink->finish();
        out.commit();
    } catch (const render::UsageError& error) {
        std::cerr << "emberfx-render: " << error.what() << "\n\n" << render::usage();
        return finish(2);
    } catch (const render::SessionError& error) {
        std::cerr << "emberfx-render: " << error.what() << '\n';
        return finish(2);
    } catch (const std::exception& error) {
        std::cerr << "emberfx-render: " << error.what() << '\n';
        return finish(1);
    }
    return finish(0);
}
