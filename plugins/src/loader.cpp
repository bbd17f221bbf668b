/*
 * Turns plugin files into loaded, checked plugins and builds the simulation that uses their
 * effects. A file passes from sealed copy to header check to trial load, and only then to dlopen
 * and inspection in this process; each stage relies on the one before. Several plugins are
 * compared by file identity and effect names before their sets are handed to the library together.
 * Lifetimes run the other way: the simulation goes first, then the shared object, then the
 * descriptor it was loaded through.
 */
#include <plugins/loader.h>

#include <text/quote.h>

#include "file_check.h"
#include "trial.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plugins {

namespace {

// The number of effects in the catalogue, from a simulation of it alone.
// Throws what the library throws for any simulation.
std::size_t catalogue_size() {
    const particles::SimulationHandle catalogue = particles::make_simulation();
    if (!catalogue) {
        throw std::runtime_error("the particle library made no simulation");
    }
    return catalogue->system_names().size();
}

}  // namespace

FileStamp stamp_of(const std::string& path) {
    struct stat status {};
    // A failed stat gives the default stamp, which never equals that of an existing file because
    // exists differs, so a removal counts as a change.
    if (::stat(path.c_str(), &status) != 0) {
        return {};
    }
    return detail::stamp_from(status);
}

// The base class is initialised first and copies the reason into its message; only the last
// initialiser moves it away.
PluginError::PluginError(const std::string& path, std::string reason)
    : std::runtime_error("cannot load the effects plugin " + text::printable(path) + ": " + reason),
      file_(text::printable(path)),
      reason_(std::move(reason)) {}

void Plugin::Closer::operator()(void* handle) const noexcept {
    ::dlclose(handle);
}

Plugin::Plugin(const std::string& path) : path_(path) {
    // The count is also what inspect needs further down to check the plugin's set.
    const std::size_t catalogue = catalogue_size();

    // The bytes checked are the bytes loaded: a sealed copy, which nothing
    // can change or cut short, tried in the checker first and then loaded
    // here through its descriptor.
    detail::SealedCopy copy = detail::copy_sealed(path);
    stamp_ = copy.stamp;
    struct stat status {};
    if (::fstat(copy.fd.get(), &status) != 0) {
        throw PluginError(path, "cannot read it: " + std::string(std::strerror(errno)));
    }
    // The headers are checked before the trial because touching mapped pages beyond a file's end
    // raises SIGBUS; a short file gets a plain reason instead of a crash report.
    const std::string cut = detail::shape_reason(
        detail::shape_of(copy.fd.get(), static_cast<std::uint64_t>(status.st_size)));
    if (!cut.empty()) {
        throw PluginError(path, cut);
    }
    // An empty string means that the trial accepted the copy.
    if (std::string refused = detail::trial_load(copy.fd.get()); !refused.empty()) {
        throw PluginError(path, std::move(refused));
    }

    // Held open while the object is loaded: the dynamic loader knows a
    // loaded object by its name, so no other copy may get this one's.
    copy_ = copy.fd.release();
    const std::string loaded_name = detail::fd_path(copy_);
    handle_.reset(::dlopen(loaded_name.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle_) {
        throw PluginError(path, detail::load_error(loaded_name));
    }
    try {
        detail::Inspection found = detail::inspect(handle_.get(), catalogue);
        set_ = found.set;
        names_ = std::move(found.names);
    } catch (const detail::Refusal& refusal) {
        // The text is copied into the PluginError before unwinding destroys handle_ and unloads
        // the object.
        throw PluginError(path, refusal.what());
    }
}

Plugin::~Plugin() {
    // Unloads explicitly, because members are destroyed only after this body: closing first would
    // free the descriptor's number, and with it the loader's name, while the object is still
    // loaded.
    handle_.reset();
    if (copy_ >= 0) {
        ::close(copy_);
    }
}

void check_beside(const Plugin& plugin, std::span<const PluginPtr> others) {
    for (const PluginPtr& other : others) {
        // Device and inode identify the file, so a second path to it through a symbolic or hard
        // link is caught too.
        if (plugin.stamp().exists && plugin.stamp().device == other->stamp().device &&
            plugin.stamp().inode == other->stamp().inode) {
            throw PluginError(plugin.path(), "it is the same file as " + text::printable(other->path()));
        }
    }
    // One look up per name, so that plugins of many effects are checked in
    // about the time their names take to read.
    std::unordered_map<std::string_view, const Plugin*> taken;
    for (const PluginPtr& other : others) {
        for (const std::string& name : other->names()) {
            taken.try_emplace(name, other.get());
        }
    }
    for (const std::string& name : plugin.names()) {
        if (const auto found = taken.find(name); found != taken.end()) {
            throw PluginError(plugin.path(), "the effect name \"" + text::printable(name) +
                                                 "\" is taken by the effects plugin " +
                                                 text::printable(found->second->path()));
        }
    }
}

std::vector<PluginPtr> load_plugins(std::span<const std::string> paths) {
    std::vector<PluginPtr> plugins;
    plugins.reserve(paths.size());
    for (const std::string& path : paths) {
        PluginPtr plugin = std::make_shared<const Plugin>(path);
        // Only earlier plugins are in the list, so of two that clash the later path is blamed. A
        // throw lets go of those loaded so far.
        check_beside(*plugin, plugins);
        plugins.push_back(std::move(plugin));
    }
    return plugins;
}

Effects::Effects() : Effects(std::vector<PluginPtr>{}) {}

Effects::Effects(std::vector<PluginPtr> plugins) : Effects({}, std::move(plugins)) {}

Effects::Effects(std::vector<const particles::EffectSet*> built_in, std::vector<PluginPtr> plugins)
    : built_in_(std::move(built_in)), plugins_(std::move(plugins)) {
    if (built_in_.empty() && plugins_.empty()) {
        simulation_ = particles::make_simulation();
    } else {
        std::vector<const particles::EffectSet*> sets = built_in_;
        sets.reserve(built_in_.size() + plugins_.size());
        // Sets follow the order of plugins_. The raw pointers stay valid because plugins_ keeps
        // each shared object loaded.
        for (const PluginPtr& plugin : plugins_) {
            sets.push_back(plugin->set());
        }
        simulation_ = particles::make_simulation(std::span<const particles::EffectSet* const>(sets));
    }
    if (!simulation_) {
        throw std::runtime_error("the particle library made no simulation");
    }
}

Effects& Effects::operator=(Effects&& other) noexcept {
    if (this != &other) {
        // A member by member move would replace plugins_ first and could unload code that the old
        // simulation still uses.
        simulation_.reset();
        built_in_ = std::move(other.built_in_);
        plugins_ = std::move(other.plugins_);
        simulation_ = std::move(other.simulation_);
    }
    return *this;
}

Effects Effects::replaced(std::size_t index, PluginPtr plugin) const {
    std::vector<PluginPtr> others;
    for (std::size_t i = 0; i < plugins_.size(); ++i) {
        // The plugin being replaced is left out, since its rebuilt version normally has the same
        // effect names: with three plugins and index 1, only 0 and 2 are compared.
        if (i != index) {
            others.push_back(plugins_[i]);
        }
    }
    check_beside(*plugin, others);
    std::vector<PluginPtr> next = plugins_;
    // An index past the end throws std::out_of_range here. This object is left as it was, so its
    // simulation stays usable when the replacement fails.
    next.at(index) = std::move(plugin);
    return Effects(built_in_, std::move(next));
}

}  // namespace plugins
