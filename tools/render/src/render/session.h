#pragma once
// Sessions: the simulation calls of a run, recorded as text, and their
// replay.
//
// The format, one call a line, in call order, lines ended by '\n':
//   spawn NAME X Y   spawn the effect NAME at (X, Y)
//   reset            remove every live effect
//   update DT        advance by DT seconds
// Fields are separated by one space or more (tabs too); numbers are what
// --dt and spawn arguments take, written with %.9g so that they read back
// as the same float; DT is from 0 to max_time_step. A line whose first
// character is '#' is a comment, an empty line is ignored, and a '\r'
// before the '\n' is dropped. Nothing else is allowed, spaces before the
// first field or after the last included.

#include <render/options.h>

#include <particles/simulation.h>

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace render {

class FrameSink;
class Progress;

struct Call {
    enum class Kind { spawn, reset, update };

    Kind kind = Kind::reset;
    std::string name;  // spawn: the effect
    float x = 0.0f;    // spawn: the point
    float y = 0.0f;
    float dt = 0.0f;  // update: seconds

    friend bool operator==(const Call&, const Call&) = default;
};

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
