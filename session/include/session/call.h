#pragma once
// The session format: every call a program makes that changes a simulation,
// one text line each, in call order, so that the calls can be made again.
//
//   # flarebox session: spawn NAME X Y, reset, update DT (seconds), in call order
//   spawn fire 128 40
//   update 0.0166666675
//   reset
//
//   spawn NAME X Y   spawn the effect NAME at (X, Y); in NAME, \xHH stands
//                    for the byte HH, as writers write a blank, a byte
//                    outside ASCII and the backslash itself
//   reset            remove every live effect
//   update DT        advance by DT seconds, from 0 to max_time_step
//   start NAME X Y   spawn the effect NAME at (X, Y) as an instance that the
//                    calls below can name (spawn_instance); NAME as in spawn
//   move ID X Y      move the instance of start ID to (X, Y)
//   stop ID          stop the instance of start ID emitting at its point
//   remove ID        remove the instance of start ID and its particles
//
// ID is the number of a start among the session's starts, counted from the
// first line: 1 for the first start, one more for each start after it,
// through resets too. It is written in decimal digits, without a leading 0,
// and is at most 2^64 - 1. The number depends on the session's lines alone,
// not on the simulation that replays them (which may have spawned before,
// or a program may have made a new one since), so a session replays the
// same on any simulation. A session names only starts before the call
// (readers that see the whole session check it), and a program records a
// move, stop or remove only once the simulation has taken it: a replay that
// finds the instance ended is given a session that no program recorded.
// Sessions without these four calls read exactly as before they existed.
//
// Each line ends with '\n'. Writers separate the fields with one space and
// write floats with append_float. Readers also take runs of spaces and tabs
// between the fields, a '\r' before the '\n' and any number read_float
// takes; a line whose first character is '#' is a comment and an empty line
// is ignored. Nothing else is allowed, blanks before the first field or
// after the last included. Calls are plain ASCII, a comment may hold any
// byte but NUL, and a line is at most max_line_bytes (<session/line_reader.h>).

#include <session/number.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace session {

struct Call {
    enum class Kind { spawn, reset, update, start, move, stop, remove };

    Kind kind = Kind::reset;
    std::string name;  // spawn, start: the effect
    float x = 0.0f;    // spawn, start, move: the point
    float y = 0.0f;
    float dt = 0.0f;             // update: seconds
    std::uint64_t instance = 0;  // move, stop, remove: the number of the start, from 1

    friend bool operator==(const Call&, const Call&) = default;
};

// The first line flarebox writes, a comment that says what follows.
inline constexpr std::string_view header =
    "# flarebox session: spawn NAME X Y, reset, update DT (seconds), in call order\n";

// The longest step an update may make, in seconds.
inline constexpr float max_time_step = 1.0f;

// Appends the line of a call, with its '\n'.
void append_spawn(std::string& text, std::string_view name, float x, float y);
void append_reset(std::string& text);
void append_update(std::string& text, float dt);
void append_start(std::string& text, std::string_view name, float x, float y);
void append_move(std::string& text, std::uint64_t instance, float x, float y);
void append_stop(std::string& text, std::uint64_t instance);
void append_remove(std::string& text, std::uint64_t instance);
void append_line(std::string& text, const Call& call);

// Whether `read` is a time step that an update takes: a number from 0 to
// max_time_step.
bool is_time_step(const FloatRead& read) noexcept;

// A line that is not a call, a comment or empty. The message says what is
// wrong, quoting what it found.
class FormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The call of one line, without its '\n'; nothing for a comment or an empty
// line. A '\r' at its end is dropped. Throws FormatError. The name of a
// spawn or start is not checked, nor whether the start an ID names comes
// before: which effects there are, and what came before, is the reader's to
// say.
std::optional<Call> read_line(std::string_view line);

}  // namespace session
