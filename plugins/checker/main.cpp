// emberfx-plugin-check: the trial load of an effects plugin, in a process of
// its own, that flarebox and emberfx-render run before they load the plugin
// themselves. It gets the plugin's private copy at descriptor 3, loads it,
// calls its entry point, has the library read its set, unloads it, and
// writes each step and then its verdict to descriptor 4 (src/trial.h). A
// plugin that throws from a static initialiser or destructor is refused in
// words; one that crashes ends this process by its signal, which the program
// that started it names.

#include "trial.h"

#include <text/quote.h>

#include <particles/simulation.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using plugins::detail::Step;

Step current = Step::static_initialiser;

void say(const std::string& line) {
    const std::string text = line + "\n";
    const char* data = text.data();
    std::size_t size = text.size();
    while (size > 0) {
        const ssize_t written = ::write(plugins::detail::trial_report_fd, data, size);
        if (written < 0) {
            return;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void step(Step next) {
    current = next;
    say("step " + std::to_string(static_cast<int>(next)));
}

[[noreturn]] void refuse(const std::string& reason) {
    say("refused " + reason);
    ::_exit(1);
}

// A static initialiser or destructor that throws ends here: its exception is
// the reason.
[[noreturn]] void on_terminate() {
    const std::string who = current == Step::unloading
                                ? "its static destructor"
                                : (current == Step::static_initialiser ? "its static initialiser" : "its code");
    try {
        const std::exception_ptr thrown = std::current_exception();
        if (!thrown) {
            refuse(who + " called std::terminate");
        }
        std::rethrow_exception(thrown);
    } catch (const std::exception& error) {
        refuse(who + " threw: " + text::quoted(error.what()));
    } catch (...) {
        refuse(who + " threw something that is not a std::exception");
    }
}

}  // namespace

int main() {
    if (::fcntl(plugins::detail::trial_plugin_fd, F_GETFD) < 0 ||
        ::fcntl(plugins::detail::trial_report_fd, F_GETFD) < 0) {
        static constexpr char usage[] =
            "emberfx-plugin-check: flarebox and emberfx-render run this to try an effects plugin before they load "
            "it; it is not run by hand\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, usage, sizeof usage - 1);
        return 2;
    }
    // A crash ends this process by its signal, not by a handler of a tool's.
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) {
        std::signal(signal, SIG_DFL);
    }
    std::set_terminate(on_terminate);

    std::size_t catalogue = 0;
    try {
        const particles::SimulationHandle simulation = particles::make_simulation();
        if (!simulation) {
            refuse("the particle library made no simulation");
        }
        catalogue = simulation->system_names().size();
    } catch (const std::exception& error) {
        refuse(error.what());
    }

    const std::string name = "/proc/self/fd/" + std::to_string(plugins::detail::trial_plugin_fd);
    step(Step::static_initialiser);
    void* const handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        refuse(plugins::detail::load_error(name));
    }
    try {
        plugins::detail::inspect(handle, catalogue, step);
    } catch (const plugins::detail::Refusal& refusal) {
        refuse(refusal.what());
    }
    step(Step::unloading);
    ::dlclose(handle);
    say("ok");
    ::_exit(0);
}
