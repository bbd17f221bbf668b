#pragma once
// The checks of a loaded plugin's code, and the trial load that runs them in
// a process of its own (the plugin checker, checker/main.cpp) before the
// program loads the plugin itself: what only running a plugin shows (a
// static initialiser that throws or crashes, an entry point that crashes,
// a set the library cannot read) ends the checker, not the program.

#include <particles/effects.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace plugins::detail {

// The steps of a load, in order, as the checker reports them.
enum class Step {
    static_initialiser,  // dlopen, which runs the static initialisers
    entry_point,         // the call of the entry point
    library,             // the library reads the set
    unloading,           // dlclose, which runs the static destructors
};

// Why a plugin cannot be used (PluginError's reason).
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What inspect found.
struct Inspection {
    const particles::EffectSet* set = nullptr;
    std::vector<std::string> names;  // its effects', after the catalogue's `catalogue`
};

// Calls the entry point of the plugin loaded at `handle` and checks the set
// it returns: the library takes it alone, it has effects, their names are no
// longer than EMBERFX_MAX_EFFECT_NAME_BYTES. `step`, when given, is told of
// each step before it is taken. Throws Refusal.
Inspection inspect(void* handle, std::size_t catalogue, void (*step)(Step) = nullptr);

// What dlerror says, without the name of the file `loaded_name` it was
// given, which begins the message.
std::string load_error(const std::string& loaded_name);

// Where a trial's checker finds the plugin, and writes its report: one line
// "step N" before each step N (Step's value), then "ok" or "refused REASON".
inline constexpr int trial_plugin_fd = 3;
inline constexpr int trial_report_fd = 4;

// The checker beside the running program, installed or in the build tree.
std::string checker_path();

// Tries the plugin open at `fd` in the checker; the reason it cannot be
// used, empty when the trial passed.
std::string trial_load(int fd);

}  // namespace plugins::detail
