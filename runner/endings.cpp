/*
 * Turns stop signals and display failures into ends that still let the session be written. The
 * signal handler only stores a number, which the game can poll and end_by_stop_signal later raises
 * again. The X handlers call the functions kept by on_display_error and leave through _Exit or the
 * raised signal, so they do not return to Xlib.
 */
#include "endings.h"

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include <signal.h>

namespace endings {

namespace {

std::atomic<int> stopped_by{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void ask_to_stop(int signal_number) {
    stopped_by.store(signal_number);
}

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Xlib's handlers are plain functions with no room for state, so the callbacks live in statics,
// built on first use.
std::function<int(std::string_view)>& display_report() {
    static std::function<int(std::string_view)> report;
    return report;
}

std::function<int()>& display_finish() {
    static std::function<int()> finish;
    return finish;
}

// Whether a stop signal has come, or comes within the grace.
bool stop_signal_came() {
    const auto end = std::chrono::steady_clock::now() + stop_signal_grace;
    while (stopped_by.load() == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return stopped_by.load() != 0;
}

[[noreturn]] void end_for_display(std::string_view what) {
    // The connection cannot be used any more: nothing is torn down, the
    // session is written and the program ends here.
    const int status = display_report() ? display_report()(what) : 255;
    std::_Exit(status);
}

extern "C" int on_x_error(Display* display, XErrorEvent* event) {
    char text[256] = "";
    XGetErrorText(display, event->error_code, text, sizeof text);
    end_for_display("X error: " + std::string(text));
}

extern "C" int on_x_io_error(Display* /*display*/) {
    if (stop_signal_came()) {
        const int status = display_finish() ? display_finish()() : 0;
        if (status == 0) {
            end_by_stop_signal();
        }
        // Reached with a nonzero status, such as a failed write, which takes precedence over the
        // death by signal.
        std::_Exit(status);
    }
    end_for_display("the connection to the display was lost");
}

}  // namespace

void ignore_write_signals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void catch_stop_signals() {
    for (const int signal_number : stop_signals) {
        struct sigaction found {};
        if (::sigaction(signal_number, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = ask_to_stop;
        action.sa_flags = SA_RESETHAND;  // the second one ends the program
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, nullptr);
    }
}

const std::atomic<int>& stop_signal() noexcept {
    return stopped_by;
}

void end_by_stop_signal() {
    const int signal_number = stopped_by.load();
    if (signal_number != 0) {
        // Raised with its default action, the signal is what the parent sees as the cause of
        // death: a shell shows 130 for SIGINT, 128 + 2.
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
    }
}

void on_display_error(std::function<int(std::string_view what)> report, std::function<int()> finish) {
    // Stored before the handlers are set, so that a handler finds them from its first call.
    display_report() = std::move(report);
    display_finish() = std::move(finish);
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_io_error);
}

}  // namespace endings
