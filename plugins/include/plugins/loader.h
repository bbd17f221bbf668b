#pragma once
// Effects plugins as flarebox and emberfx-render load them with --effects
// FILE: a shared object whose entry point (particles/plugin.h) returns a set
// of effects compiled against the emberfx headers. Loading a plugin runs its
// code, so only files named on the command line are loaded; nothing read
// from a file (a session, say) ever leads here.
//
// A plugin is checked whole before it is used. It is read once, without
// blocking, into a private sealed copy in memory, which is what is checked
// and loaded: the file can be rebuilt, in place or by a rename, while the
// code loaded from it runs, nothing can cut the copy short, and nothing is
// left on disk however the program ends. The copy must be a regular file
// whose ELF headers place nothing beyond its end; then a trial load in a
// process of its own (the plugin checker) runs its static initialisers, its
// entry point, the library's reading of its set and its static destructors,
// so that a plugin that throws or crashes there is refused in words (a
// crash by its signal's name) and this program runs on. Then it is loaded
// here and checked: it opens as a shared object, has the entry point, the
// entry point returns a set without throwing, the library takes the set on
// its own (the effect interface's version, the names), the set has effects
// whose names are at most EMBERFX_MAX_EFFECT_NAME_BYTES long, and no other
// plugin of the program has an effect of the same name. What fails is a
// PluginError naming the file and the reason.
//
// The code and the definitions of a plugin's effects stay in the shared
// object, so it stays loaded as long as any simulation made with it: Effects
// holds the plugins and their simulation together and destroys the
// simulation first.

#include <particles/effects.h>
#include <particles/simulation.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace plugins {

// What changes on disk when a file is rewritten in place or replaced (by a
// rename, or removed and written anew).
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;  // the last write
    std::int64_t changed_ns = 0;   // the last change of the inode (a rename, a chmod)

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the file at `path`, following links; exists is false when
// stat fails.
FileStamp stamp_of(const std::string& path);

// A plugin that cannot be used. what() is "cannot load the effects plugin
// FILE: REASON", FILE made printable.
class PluginError : public std::runtime_error {
public:
    PluginError(const std::string& path, std::string reason);

    // The file as given, made printable.
    const std::string& file() const noexcept { return file_; }
    // Why it cannot be used, for a message of the caller's own.
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string file_;
    std::string reason_;
};

// One loaded and checked plugin. Unloaded when the last reference goes: keep
// one for as long as a simulation made with its effects exists.
class Plugin {
public:
    // Loads the file at `path` and checks it as the header says. Throws
    // PluginError. A simulation of the library's catalogue is made first, so
    // that what would refuse any simulation (a bad EMBERFX_THREADS) is thrown
    // as it is, not blamed on the plugin.
    explicit Plugin(const std::string& path);
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    ~Plugin();

    // The file as given.
    const std::string& path() const noexcept { return path_; }
    // The file's stamp when it was read.
    const FileStamp& stamp() const noexcept { return stamp_; }
    // The set its entry point returned, checked: the library takes it.
    const particles::EffectSet* set() const noexcept { return set_; }
    // Its effects' names, in order; at least one.
    const std::vector<std::string>& names() const noexcept { return names_; }

private:
    struct Closer {
        void operator()(void* handle) const noexcept;
    };

    int copy_ = -1;  // the private copy, closed once the object is unloaded
    std::unique_ptr<void, Closer> handle_;
    std::string path_;
    FileStamp stamp_;
    const particles::EffectSet* set_ = nullptr;
    std::vector<std::string> names_;
};

using PluginPtr = std::shared_ptr<const Plugin>;

// Throws PluginError for `plugin` when it is the same file as one of
// `others` or has an effect of the same name as one of theirs; the message
// names the other file.
void check_beside(const Plugin& plugin, std::span<const PluginPtr> others);

// The plugins at `paths`, loaded in order, each checked on its own and
// against those before it. Throws PluginError for the first that fails.
std::vector<PluginPtr> load_plugins(std::span<const std::string> paths);

// The effects of a program: its plugins, and the simulation made with the
// library's catalogue, then the program's built-in sets, then the effects of
// each plugin in order.
class Effects {
public:
    // The catalogue alone, as create_simulation makes it.
    Effects();
    // Throws what the library throws when it makes the simulation, and
    // std::runtime_error "the particle library made no simulation".
    explicit Effects(std::vector<PluginPtr> plugins);
    // With `built_in`, sets compiled into the program itself (for example
    // EffectTable<a, b>::set), after the catalogue and before the plugins.
    // They must outlive every simulation made with them; replaced() keeps
    // them. A name in them that the catalogue or a plugin has too is refused
    // by the library, as it refuses one that two plugins share.
    Effects(std::vector<const particles::EffectSet*> built_in, std::vector<PluginPtr> plugins);
    Effects(const Effects&) = delete;
    Effects& operator=(const Effects&) = delete;
    Effects(Effects&& other) noexcept = default;
    // Destroys this simulation before it lets go of this one's plugins.
    Effects& operator=(Effects&& other) noexcept;
    ~Effects() = default;

    particles::ParticleSimulation& simulation() const noexcept { return *simulation_; }
    const std::vector<PluginPtr>& plugins() const noexcept { return plugins_; }

    // The same plugins with plugins()[index] replaced by `plugin`, and a new
    // simulation of them. Throws PluginError when `plugin` does not go with
    // the others (check_beside), and what the constructor throws.
    Effects replaced(std::size_t index, PluginPtr plugin) const;

private:
    std::vector<const particles::EffectSet*> built_in_;
    std::vector<PluginPtr> plugins_;
    particles::SimulationHandle simulation_;  // after plugins_, so destroyed before them
};

}  // namespace plugins
