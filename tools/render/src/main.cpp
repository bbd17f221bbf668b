// emberfx-render: runs the library's effects without a window and writes
// PNG pictures or GIF animations of them. See usage() for the command line.

#include <render/frame_sink.h>
#include <render/options.h>
#include <render/png_file.h>
#include <render/progress.h>
#include <render/scenario.h>
#include <render/session.h>

#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace {

// The temporary output file while a render runs, so that an interrupted
// render removes it on the way out. A fixed buffer: the handler may only
// use async-signal-safe calls.
char pending_temporary[4096];

extern "C" void remove_pending_and_die(int signal_number) {
    if (pending_temporary[0] != '\0') {
        ::unlink(pending_temporary);
    }
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

constexpr int guarded_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The dispositions found at start, restored by release_temporary.
struct sigaction original_actions[std::size(guarded_signals)];
bool actions_saved = false;

// Removes the temporary when one of the signals ends the program. A signal
// that the caller ignored (nohup, a shell's background job) stays ignored:
// the render then goes on, as the caller asked.
void guard_temporary(const std::string& path) {
    if (path.size() >= sizeof pending_temporary) {
        return;  // too long to keep; an interruption would leave it behind
    }
    std::memcpy(pending_temporary, path.c_str(), path.size() + 1);
    for (std::size_t i = 0; i < std::size(guarded_signals); ++i) {
        if (::sigaction(guarded_signals[i], nullptr, &original_actions[i]) != 0) {
            continue;
        }
        actions_saved = true;
        if (original_actions[i].sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = remove_pending_and_die;
        sigemptyset(&action.sa_mask);
        ::sigaction(guarded_signals[i], &action, nullptr);
    }
}

void release_temporary() {
    if (actions_saved) {
        for (std::size_t i = 0; i < std::size(guarded_signals); ++i) {
            ::sigaction(guarded_signals[i], &original_actions[i], nullptr);
        }
        actions_saved = false;
    }
    pending_temporary[0] = '\0';
}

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
    try {
        render::SimulationPtr simulation = render::make_simulation();
        if (options.list) {
            for (const std::string_view name : simulation->system_names()) {
                std::cout << name << '\n';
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
        guard_temporary(out.temporary());
        const std::unique_ptr<render::FrameSink> sink = render::make_sink(options, updates);
        {
            render::Progress progress(std::cerr, ::isatty(STDERR_FILENO) == 1);
            if (options.replay.empty()) {
                render::run_scenario(*simulation, options, *sink, &progress);
            } else {
                render::replay(*simulation, *session, options, *sink, &progress);
            }
        }
        // A signal after the rename finds the temporary gone and unlinks nothing.
        out.commit(sink->file());
        release_temporary();
    } catch (const render::UsageError& error) {
        release_temporary();
        std::cerr << "emberfx-render: " << error.what() << "\n\n" << render::usage();
        return finish(2);
    } catch (const render::SessionError& error) {
        release_temporary();
        std::cerr << "emberfx-render: " << error.what() << '\n';
        return finish(2);
    } catch (const std::exception& error) {
        release_temporary();
        std::cerr << "emberfx-render: " << error.what() << '\n';
        return finish(1);
    }
    return finish(0);
}
