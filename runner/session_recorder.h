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

    // A comment that `plugin` was reloaded, "reloaded the effects plugin
    // PATH (NAME, ...): ...", and the reset its new simulation starts with.
    // The calls after it go to a simulation whose random engine starts
    // afresh, which a replay of the file does not: the comment says so.
    void reloaded(const plugins::Plugin& plugin);
};
