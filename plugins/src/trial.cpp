/*
 * Decides whether an effects plugin can be used, by trying it in a separate checker process and by
 * checking what its code returns. trial_load spawns the checker with the plugin and a pipe at
 * fixed descriptors, reads its step lines and verdict until the pipe ends or the time is up, and
 * joins them with the wait status into a reason, empty on success. inspect runs the checks on a
 * loaded handle and tells its callback of a step before taking it, so that a crash can be placed
 * by the last step reported.
 */
#include "trial.h"

#include "file_check.h"

#include <plugins/loader.h>

#include <text/quote.h>

#include <particles/plugin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <string_view>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#if !defined(__EMSCRIPTEN__)
#    include <spawn.h>
#    include <sys/wait.h>
#endif

extern char** environ;

#ifndef EMBERFX_PLUGIN_CHECKER_FROM_PROGRAM
// Appended to the program's directory, so it has to be relative: a program in /usr/bin/ gives
// /usr/bin/../libexec/emberfx/emberfx-plugin-check.
#    define EMBERFX_PLUGIN_CHECKER_FROM_PROGRAM "../libexec/emberfx/emberfx-plugin-check"
#endif

namespace plugins::detail {

namespace {

using Entry = const particles::EffectSet* (*)();

}  // namespace

Inspection inspect(void* handle, std::size_t catalogue, void (*step)(Step)) {
    ::dlerror();
    void* const symbol = ::dlsym(handle, EMBERFX_EFFECTS_PLUGIN_ENTRY);
    if (symbol == nullptr) {
        throw Refusal("it has no entry point " EMBERFX_EFFECTS_PLUGIN_ENTRY
                      " (EMBERFX_EFFECTS_PLUGIN of particles/plugin.h defines it)");
    }
    // dlsym returns an object pointer, which static_cast cannot turn into a function pointer;
    // bit_cast keeps the bits and compiles only if both have the same size.
    const auto entry = std::bit_cast<Entry>(symbol);
    Inspection found;
    if (step != nullptr) {
        step(Step::entry_point);
    }
    try {
        found.set = entry();
    } catch (const std::exception& error) {
        throw Refusal("its entry point threw: " + text::quoted(error.what()));
    } catch (...) {
        throw Refusal("its entry point threw something that is not a std::exception");
    }
    if (found.set == nullptr) {
        throw Refusal("its entry point returned no set of effects");
    }

    // The library checks the set's version before it reads anything else of
    // it, then its names; a simulation of this set alone says whether it
    // takes it.
    if (step != nullptr) {
        step(Step::library);
    }
    const particles::EffectSet* const sets[] = {found.set};
    particles::SimulationHandle trial;
    try {
        trial = particles::make_simulation(std::span<const particles::EffectSet* const>(sets));
    } catch (const std::exception& error) {
        throw Refusal(error.what());
    }
    if (!trial) {
        throw Refusal("the particle library made no simulation of its effects");
    }
    const std::vector<std::string_view>& names = trial->system_names();
    // The inner min keeps the unsigned subtraction from wrapping: 15 names with a catalogue of 12
    // reserve 3, while 10 names reserve 0. The loop starts at the same bound and so passes over
    // the catalogue's own names.
    found.names.reserve(names.size() - std::min(catalogue, names.size()));
    for (std::size_t i = std::min(catalogue, names.size()); i < names.size(); ++i) {
        if (names[i].size() > EMBERFX_MAX_EFFECT_NAME_BYTES) {
            throw Refusal("the effect name " + text::quoted(names[i]) + " is longer than the " +
                          std::to_string(EMBERFX_MAX_EFFECT_NAME_BYTES) +
                          " bytes a plugin's effect name may have (EMBERFX_MAX_EFFECT_NAME_BYTES)");
        }
        // Copied into a string, because the trial simulation that lists the name is destroyed when
        // this function returns.
        found.names.emplace_back(names[i]);
    }
    if (found.names.empty()) {
        throw Refusal("it has no effects");
    }
    return found;
}

std::string load_error(const std::string& loaded_name) {
    // dlerror hands out a message once and then forgets it, so this has to be called straight
    // after the failed call. For "/tmp/a.so", the message "/tmp/a.so: undefined symbol: f" becomes
    // "undefined symbol: f"; one that begins otherwise stays whole.
    const char* const said = ::dlerror();
    std::string reason = said != nullptr ? said : "the dynamic loader gave no reason";
    const std::string prefix = loaded_name + ": ";
    if (reason.starts_with(prefix)) {
        reason.erase(0, prefix.size());
    }
    return reason;
}

std::string checker_path() {
    std::array<char, 4096> exe{};
    const ssize_t length = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    std::string dir = length > 0 ? std::string(exe.data(), static_cast<std::size_t>(length)) : std::string();
    dir.erase(dir.find_last_of('/') == std::string::npos ? 0 : dir.find_last_of('/') + 1);
    // Installed: under libexec, reached from bin; in the build tree: a copy
    // beside each program that loads plugins.
    std::string installed = dir + EMBERFX_PLUGIN_CHECKER_FROM_PROGRAM;
    std::string beside = dir + "emberfx-plugin-check";
    // The installed checker wins when both can be run. When neither can, its path is returned all
    // the same, and the spawn's error message names it.
    if (::access(installed.c_str(), X_OK) != 0 && ::access(beside.c_str(), X_OK) == 0) {
        return beside;
    }
    return installed;
}

#if defined(__EMSCRIPTEN__)

std::string trial_load(int) {
    return "effects plugins cannot be loaded here";
}

#else

namespace {

// How long a trial may take: a static initialiser that never returns is
// refused after it.
constexpr std::chrono::seconds trial_limit{20};

// The signal's name, "SIGSEGV".
std::string signal_name(int signal) {
    const char* const abbreviation = ::sigabbrev_np(signal);
    return abbreviation != nullptr ? "SIG" + std::string(abbreviation) : "signal " + std::to_string(signal);
}

// Where a trial ended, after the last step it reported.
std::string where(std::string_view last_step) {
    // The step arrives as the decimal text of its enum value, so "1" is the entry point. Empty or
    // unknown text adds no place to the message.
    if (last_step == std::to_string(static_cast<int>(Step::static_initialiser))) {
        return " in its static initialiser";
    }
    if (last_step == std::to_string(static_cast<int>(Step::entry_point))) {
        return " in its entry point";
    }
    if (last_step == std::to_string(static_cast<int>(Step::library))) {
        return " while the particle library read its effects";
    }
    if (last_step == std::to_string(static_cast<int>(Step::unloading))) {
        return " while it was unloaded";
    }
    return "";
}

// A spawned checker, killed and reaped if it is still running when this goes.
class Child {
public:
    explicit Child(pid_t pid) noexcept : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        // Once the child has been reaped the system may give its pid to another process, so wait
        // and ended set pid_ to -1 and nothing is killed here.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }

    // Waits for its end; its wait status.
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

    // Its wait status if it has ended.
    std::optional<int> ended() {
        int status = 0;
        const pid_t got = ::waitpid(pid_, &status, WNOHANG);
        if (got == pid_) {
            pid_ = -1;
            return status;
        }
        return std::nullopt;
    }

private:
    pid_t pid_;
};

// File actions and attributes of a spawn, destroyed when they go.
struct SpawnSetup {
    // Set up in a constructor so that each early return of trial_load also releases both objects.
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
};

}  // namespace

std::string trial_load(int fd) {
    const std::string checker = checker_path();
    int ends[2] = {-1, -1};
    // Close-on-exec keeps both ends out of other programs started meanwhile; a stray copy of the
    // writing end would hold back the end of the report. The dup2 in the spawn gives the checker a
    // descriptor without that flag.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return "cannot try it in a process of its own: " + std::string(std::strerror(errno));
    }
    FileDescriptor report(ends[0]);
    FileDescriptor report_end(ends[1]);
    // Above the numbers the checker gets them at, so that no dup2 of the
    // spawn overwrites the other's source.
    FileDescriptor plugin_source(::fcntl(fd, F_DUPFD_CLOEXEC, 10));
    // With the plugin at 4 and the pipe's end at 3, a dup2 of 4 onto 3 would close the pipe's end
    // before it could be copied to 4. Copies from 10 up cannot meet 3 or 4.
    FileDescriptor report_source(::fcntl(report_end.get(), F_DUPFD_CLOEXEC, 10));
    if (plugin_source.get() < 0 || report_source.get() < 0) {
        return "cannot try it in a process of its own: " + std::string(std::strerror(errno));
    }
    SpawnSetup setup;
    ::posix_spawn_file_actions_adddup2(&setup.actions, plugin_source.get(), trial_plugin_fd);
    ::posix_spawn_file_actions_adddup2(&setup.actions, report_source.get(), trial_report_fd);
    ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The signals as a new program has them, whatever this one ignores or blocks.
    sigset_t all;
    sigset_t none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&setup.attributes, &all);
    ::posix_spawnattr_setsigmask(&setup.attributes, &none);
    ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::string program = checker;
    char* const argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, hence strerror(spawned)
    // below.
    const int spawned = ::posix_spawn(&pid, checker.c_str(), &setup.actions, &setup.attributes, argv, environ);
    if (spawned != 0) {
        return "cannot run the plugin checker " + text::printable(checker) + ": " + std::strerror(spawned);
    }
    // From here on, leaving the function in any way kills and reaps a checker that is still
    // running.
    Child child(pid);
    // Only the checker holds the report's writing end now: its end is the
    // report's.
    report_end = FileDescriptor();
    // A writing end left open in this process would keep the read below from seeing the end of the
    // report, and the trial would run to its time limit.
    report_source = FileDescriptor();
    plugin_source = FileDescriptor();

    // Its report, to its end or to the time limit.
    const auto deadline = std::chrono::steady_clock::now() + trial_limit;
    std::string said;
    // Bytes beyond this are still read but dropped, so a talkative checker neither fills memory
    // nor blocks on a full pipe.
    constexpr std::size_t most_said = 65536;
    bool timed_out = false;
    for (;;) {
        // Worked out afresh each round, so that interruptions and small writes do not stretch the
        // limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd look{report.get(), POLLIN, 0};
        const int ready = ::poll(&look, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            timed_out = ready == 0;
            break;
        }
        std::array<char, 4096> buffer{};
        const ssize_t got = ::read(report.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        // With 65000 bytes held, a read of 4096 adds 536; at 65536 it adds none.
        said.append(buffer.data(),
                    std::min(static_cast<std::size_t>(got), most_said - std::min(most_said, said.size())));
    }
    std::optional<int> status;
    // The report can end before the process does, so its exit is awaited under the same deadline,
    // in short sleeps because waitpid has no time limit. After this loop either timed_out is set
    // or status holds a value.
    while (!timed_out && !(status = child.ended())) {
        if (std::chrono::steady_clock::now() >= deadline) {
            timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // The last step reported, and the verdict if there is one.
    std::string last_step;
    std::string verdict;
    std::size_t start = 0;
    // Only whole lines count: "step 0\nstep 1\nrefu" from a checker that died while writing gives
    // step "1" and no verdict.
    while (start < said.size()) {
        const std::size_t end = said.find('\n', start);
        if (end == std::string::npos) {
            break;
        }
        const std::string_view line(said.data() + start, end - start);
        if (line.starts_with("step ")) {
            last_step = line.substr(5);
        } else {
            verdict = line;
        }
        start = end + 1;
    }
    // Tested first, since status is empty in this case.
    if (timed_out) {
        return "a trial load of it did not end within " + std::to_string(trial_limit.count()) + " seconds" +
               where(last_step);
    }
    if (WIFSIGNALED(*status)) {
        return "a trial load of it died by " + signal_name(WTERMSIG(*status)) + where(last_step);
    }
    const int code = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    // Status 0 alone is not enough: a static initialiser that calls exit(0) leaves "step 0" and no
    // "ok", and is reported as ended with status 0 in its static initialiser.
    if (code == 0 && verdict == "ok") {
        return {};
    }
    if (code == 1 && verdict.starts_with("refused ")) {
        return verdict.substr(8);
    }
    return "a trial load of it ended with status " + std::to_string(code) + where(last_step);
}

#endif

}  // namespace plugins::detail
