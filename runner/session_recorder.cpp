#include "session_recorder.h"

#include <filesystem>
#include <system_error>
#include <utility>

SessionRecorder::SessionRecorder(const std::string& path, std::ostream& errors, Clock clock,
                                 std::chrono::milliseconds interval)
    : session::Writer(path, "flarebox", errors, std::move(clock), interval) {}

void SessionRecorder::name_plugins(std::span<const plugins::PluginPtr> plugins) {
    for (const plugins::PluginPtr& plugin : plugins) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(plugin->path(), error);
        std::string line = "effects plugin: " + (error ? plugin->path() : absolute.lexically_normal().string());
        for (std::size_t i = 0; i < plugin->names().size(); ++i) {
            line += (i == 0 ? " (" : ", ") + plugin->names()[i];
        }
        comment(line + ")");
    }
}
