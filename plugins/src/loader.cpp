#include <plugins/loader.h>

#include <text/quote.h>

#include <particles/plugin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plugins {

namespace {

FileStamp stamp_from(const struct stat& status) {
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = static_cast<std::uint64_t>(status.st_dev);
    stamp.inode = static_cast<std::uint64_t>(status.st_ino);
    stamp.size = static_cast<std::int64_t>(status.st_size);
    constexpr std::int64_t ns = 1000000000;
    stamp.modified_ns = static_cast<std::int64_t>(status.st_mtim.tv_sec) * ns + status.st_mtim.tv_nsec;
    stamp.changed_ns = static_cast<std::int64_t>(status.st_ctim.tv_sec) * ns + status.st_ctim.tv_nsec;
    return stamp;
}

std::string system_reason(int error) {
    return std::strerror(error);
}

// A file descriptor closed when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

// Writes all of `size` bytes; false with errno set when a write fails.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A copy of the file at `path` in a new file of its own under $TMPDIR (or
// /tmp), for one load. The stamp is the source's while it was read: the
// copy is refused when the file changed meanwhile. Throws PluginError.
struct PrivateCopy {
    std::string name;
    FileStamp stamp;
};

PrivateCopy copy_privately(const std::string& path) {
    const FileDescriptor source(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) {
        throw PluginError(path, "cannot read it: " + system_reason(errno));
    }
    struct stat before {};
    if (::fstat(source.get(), &before) != 0) {
        throw PluginError(path, "cannot read it: " + system_reason(errno));
    }
    if (!S_ISREG(before.st_mode)) {
        throw PluginError(path, "it is not a regular file");
    }
    const char* const directory = std::getenv("TMPDIR");
    std::string name = (directory != nullptr && directory[0] != '\0' ? std::string(directory) : std::string("/tmp")) +
                       "/emberfx-plugin-XXXXXX";
    const FileDescriptor copy(::mkstemp(name.data()));
    if (copy.get() < 0) {
        throw PluginError(path,
                          "cannot make a private copy of it in " + text::printable(name) + ": " + system_reason(errno));
    }
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 || !write_all(copy.get(), buffer.data(), static_cast<std::size_t>(std::max<ssize_t>(got, 0)))) {
            const int error = errno;
            ::unlink(name.c_str());
            throw PluginError(
                path, (got < 0 ? "cannot read it: " : "cannot make a private copy of it: ") + system_reason(error));
        }
        if (got == 0) {
            break;
        }
    }
    struct stat after {};
    if (::fstat(source.get(), &after) != 0 || stamp_from(after) != stamp_from(before)) {
        ::unlink(name.c_str());
        throw PluginError(path, "it changed while it was read");
    }
    return {std::move(name), stamp_from(before)};
}

// What dlerror says, without the name of the file it was given, which
// begins the message.
std::string load_error(const std::string& loaded_name) {
    const char* const said = ::dlerror();
    std::string reason = said != nullptr ? said : "the dynamic loader gave no reason";
    const std::string prefix = loaded_name + ": ";
    if (reason.starts_with(prefix)) {
        reason.erase(0, prefix.size());
    }
    return reason;
}

// The number of effects in the catalogue, from a simulation of it alone.
// Throws what the library throws for any simulation.
std::size_t catalogue_size() {
    const particles::SimulationHandle catalogue = particles::make_simulation();
    if (!catalogue) {
        throw std::runtime_error("the particle library made no simulation");
    }
    return catalogue->system_names().size();
}

using Entry = const particles::EffectSet* (*)();

}  // namespace

FileStamp stamp_of(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return {};
    }
    return stamp_from(status);
}

PluginError::PluginError(const std::string& path, std::string reason)
    : std::runtime_error("cannot load the effects plugin " + text::printable(path) + ": " + reason),
      file_(text::printable(path)),
      reason_(std::move(reason)) {}

void Plugin::Closer::operator()(void* handle) const noexcept {
    ::dlclose(handle);
}

Plugin::Plugin(const std::string& path, Source source) : path_(path) {
    const std::size_t catalogue = catalogue_size();

    // dlopen looks a name without a slash up in the library path, not here.
    std::string loaded_name = path.find('/') == std::string::npos ? "./" + path : path;
    if (source == Source::private_copy) {
        PrivateCopy copy = copy_privately(path);
        loaded_name = std::move(copy.name);
        stamp_ = copy.stamp;
    } else {
        stamp_ = stamp_of(path);
    }
    handle_.reset(::dlopen(loaded_name.c_str(), RTLD_NOW | RTLD_LOCAL));
    const std::string open_error = handle_ ? std::string() : load_error(loaded_name);
    if (source == Source::private_copy) {
        // Mapped now (or not at all): the copy has served.
        ::unlink(loaded_name.c_str());
    }
    if (!handle_) {
        throw PluginError(path, open_error);
    }

    ::dlerror();
    void* const symbol = ::dlsym(handle_.get(), EMBERFX_EFFECTS_PLUGIN_ENTRY);
    if (symbol == nullptr) {
        throw PluginError(path, "it has no entry point " EMBERFX_EFFECTS_PLUGIN_ENTRY
                                " (EMBERFX_EFFECTS_PLUGIN of particles/plugin.h defines it)");
    }
    const auto entry = std::bit_cast<Entry>(symbol);
    try {
        set_ = entry();
    } catch (const std::exception& error) {
        throw PluginError(path, "its entry point threw: " + std::string(error.what()));
    } catch (...) {
        throw PluginError(path, "its entry point threw something that is not a std::exception");
    }
    if (set_ == nullptr) {
        throw PluginError(path, "its entry point returned no set of effects");
    }

    // The library checks the set's version before it reads anything else of
    // it, then its names; a simulation of this set alone says whether it
    // takes it.
    const particles::EffectSet* const sets[] = {set_};
    particles::SimulationHandle trial;
    try {
        trial = particles::make_simulation(std::span<const particles::EffectSet* const>(sets));
    } catch (const std::exception& error) {
        throw PluginError(path, error.what());
    }
    if (!trial) {
        throw PluginError(path, "the particle library made no simulation of its effects");
    }
    const std::vector<std::string_view>& names = trial->system_names();
    for (std::size_t i = std::min(catalogue, names.size()); i < names.size(); ++i) {
        names_.emplace_back(names[i]);
    }
    if (names_.empty()) {
        throw PluginError(path, "it has no effects");
    }
}

Plugin::~Plugin() = default;

void check_beside(const Plugin& plugin, std::span<const PluginPtr> others) {
    for (const PluginPtr& other : others) {
        if (plugin.stamp().exists && plugin.stamp().device == other->stamp().device &&
            plugin.stamp().inode == other->stamp().inode) {
            throw PluginError(plugin.path(), "it is the same file as " + text::printable(other->path()));
        }
        for (const std::string& name : plugin.names()) {
            if (std::find(other->names().begin(), other->names().end(), name) != other->names().end()) {
                throw PluginError(plugin.path(), "the effect name \"" + text::printable(name) +
                                                     "\" is taken by the effects plugin " +
                                                     text::printable(other->path()));
            }
        }
    }
}

std::vector<PluginPtr> load_plugins(std::span<const std::string> paths, Source source) {
    std::vector<PluginPtr> plugins;
    plugins.reserve(paths.size());
    for (const std::string& path : paths) {
        PluginPtr plugin = std::make_shared<const Plugin>(path, source);
        check_beside(*plugin, plugins);
        plugins.push_back(std::move(plugin));
    }
    return plugins;
}

Effects::Effects() : Effects(std::vector<PluginPtr>{}) {}

Effects::Effects(std::vector<PluginPtr> plugins) : plugins_(std::move(plugins)) {
    if (plugins_.empty()) {
        simulation_ = particles::make_simulation();
    } else {
        std::vector<const particles::EffectSet*> sets;
        sets.reserve(plugins_.size());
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
        simulation_.reset();
        plugins_ = std::move(other.plugins_);
        simulation_ = std::move(other.simulation_);
    }
    return *this;
}

Effects Effects::replaced(std::size_t index, PluginPtr plugin) const {
    std::vector<PluginPtr> others;
    for (std::size_t i = 0; i < plugins_.size(); ++i) {
        if (i != index) {
            others.push_back(plugins_[i]);
        }
    }
    check_beside(*plugin, others);
    std::vector<PluginPtr> next = plugins_;
    next.at(index) = std::move(plugin);
    return Effects(std::move(next));
}

}  // namespace plugins
