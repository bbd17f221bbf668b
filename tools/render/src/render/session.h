#pragma once
// Sessions: the simulation calls of a run, recorded as text in the session
// format (<session/call.h>), and their replay.

#include <render/options.h>

#include <particles/simulation.h>
#include <session/call.h>

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace render {

class FrameSink;
class Progress;

using Call = session::Call;

struct Session {
    std::vector<Call> calls;

    int updates() const noexcept;

    friend bool operator==(const Session&, const Session&) = default;
};

// A session file that cannot be read or is malformed. The message is one
// line, "SOURCE: reason" or "SOURCE:LINE: what is wrong"; the program prints
// it and exits with status 2.
class SessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses the text of a session read from `source` (the name used in
// messages), checking every spawn's name against `effects`. Throws
// SessionError for the first malformed line.
Session parse_session(std::string_view text, std::string_view source, std::span<const std::string_view> effects);

// The contents of the file at `path`, standard input for "-". Throws
// SessionError "PATH: <the system's reason>".
std::string read_session_file(const std::string& path);

// The name messages give the session at `path`.
std::string session_source(const std::string& path);

// Throws UsageError when options.every asks for more updates than the
// session has, or when the contact sheet of its PNG would be too large.
void check_replay(const Options& options, const Session& session);

// Replays `session` on `simulation` (which should be fresh) and hands `sink`
// the pictures a Camera takes of options.width x options.height,
// options.scale_power and options.every, where a frame is the number of
// updates replayed so far. Reports each update to `progress` when one is
// given. Throws whatever the simulation throws.
void replay(particles::ParticleSimulation& simulation, const Session& session, const Options& options, FrameSink& sink,
            Progress* progress = nullptr);

}  // namespace render
