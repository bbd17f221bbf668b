/*
 * Adds to the session writer the comments that tell a reader of the recording which plugins its
 * effects came from, and marks the point where one was reloaded.
 */
#include "session_recorder.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

SessionRecorder::SessionRecorder(const std::string& path, std::ostream& errors, Clock clock,
                                 std::chrono::milliseconds interval)
    : session::Writer(path, "flarebox", errors, std::move(clock), interval) {}

namespace {

// "PATH (NAME, NAME, ...)", as they are: a comment makes its text printable
// and splits a long one itself.
std::string described(const std::string& path, const plugins::Plugin& plugin) {
    std::string text = path;
    for (std::size_t i = 0; i < plugin.names().size(); ++i) {
        text += i == 0 ? " (" : ", ";
        text += plugin.names()[i];
    }
    return text + ")";
}

}  // namespace

void SessionRecorder::name_plugins(std::span<const plugins::PluginPtr> plugins) {
    for (const plugins::PluginPtr& plugin : plugins) {
        std::error_code error;
        // The overload with an error code reports failure there instead of throwing, and the
        // plugin's path is then written as it stands.
        const std::filesystem::path absolute = std::filesystem::absolute(plugin->path(), error);
        comment("effects plugin: " + described(error ? plugin->path() : absolute.lexically_normal().string(), *plugin));
    }
}

void SessionRecorder::reloaded(const plugins::Plugin& plugin) {
    comment("reloaded the effects plugin " + described(plugin.path(), plugin) +
            ": a new simulation from here on, so a replay differs after this line");
    // Follows the comment, so that a replay also drops its live effects where the game lost its
    // own.
    reset();
}
