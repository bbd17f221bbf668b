#pragma once
// flarebox's record of its session: the session writer (<session/writer.h>)
// under flarebox's name, and the comments that name the plugins whose
// effects the session spawns.

#include <plugins/loader.h>
#include <session/writer.h>

#include <chrono>
#include <iosfwd>
#include <span>
#include <string>

class SessionRecorder : public session::Writer {
public:
    // A session::Writer whose messages start "flarebox: ".
    explicit SessionRecorder(const std::string& path, std::ostream& errors,
                             Clock clock = std::chrono::steady_clock::now,
                             std::chrono::milliseconds interval = std::chrono::seconds(1));

    // A comment for each plugin, "effects plugin: PATH (NAME, NAME, ...)",
    // PATH made absolute: emberfx-render --effects PATH --replay replays the
    // session with them.
    void name_plugins(std::span<const plugins::PluginPtr> plugins);
};
