#include "endings.h"

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <string>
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

std::function<int(std::string_view)>& display_report() {
    static std::function<int(std::string_view)> report;
    return report;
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
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
    }
}

void on_display_error(std::function<int(std::string_view what)> report) {
    display_report() = std::move(report);
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_io_error);
}

}  // namespace endings
