#pragma once
// Sessions: the simulation calls of a run, recorded as text in the session
// format (<session/call.h>), and their replay.
//
// A session is read twice, in bounded memory: once to check every line
// before anything is written, and once to replay it. A session in a regular
// file (standard input too, when it is one) is read from the file again, so
// the reader holds only a read buffer and one line (LineReader's
// buffer_bytes and max_line_bytes). Any other (a pipe, a terminal) cannot be
// read twice: its calls are held as they are checked, in the compact
// encoding of <session/compact.h> (5 bytes an update and a single byte for
// an update of the same step as the update before, 10 bytes a spawn or a
// start up to 127 effects), up to max_held_bytes in all.
//
// The calls on instances (start, move, stop, remove) are checked as the
// rest: a move, stop or remove must name a start that comes before it
// ("ID 4 names no start: the session has 3 before it").

#include <render/options.h>

#include <particles/simulation.h>
#include <session/call.h>
#include <session/compact.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace render {

class FrameSink;
class Progress;

using Call = session::Call;

// The most bytes of calls held for a session that cannot be read twice:
// about 13 million updates of changing steps, 67 million of one step.
inline constexpr std::size_t max_held_bytes = std::size_t{64} << 20;

// A session file that cannot be read or is malformed. The message is one
// line, "SOURCE: reason" or "SOURCE:LINE: what is wrong"; the program prints
// it and exits with status 2.
class SessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A session read and checked whole, to be replayed once.
class Session {
public:
    Session(Session&&) noexcept = default;
    Session& operator=(Session&&) noexcept = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() = default;

    // The name messages give it: "standard input" or the file name.
    const std::string& source() const noexcept { return source_; }
    int updates() const noexcept { return updates_; }
    std::uint64_t calls() const noexcept { return calls_; }
    // The bytes its calls take held; 0 for a session read from its file again.
    std::size_t held_bytes() const noexcept { return held_.size(); }
    // The device and inode of the file it is read from, if it is a file.
    std::optional<std::pair<dev_t, ino_t>> file() const noexcept { return file_; }

    // Hands every call to `make`, in order: the held calls, or those of the
    // file read again. Throws SessionError when the file no longer holds
    // what was checked (bytes appended since are not read), and what `make`
    // throws.
    void replay_calls(const std::function<void(const Call&)>& make);

private:
    friend Session read_session(const std::string&, std::span<const std::string_view>, std::size_t);
    friend Session parse_session(std::string_view, std::string_view, std::span<const std::string_view>, std::size_t);
    Session() = default;

    // A file descriptor, closed at the end when it is owned (not standard
    // input).
    class File {
    public:
        File() = default;
        File(int fd, bool owned) noexcept : fd_(fd), owned_(owned) {}
        File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), owned_(std::exchange(other.owned_, false)) {}
        File& operator=(File&& other) noexcept {
            File old(std::move(*this));
            fd_ = std::exchange(other.fd_, -1);
            owned_ = std::exchange(other.owned_, false);
            return *this;
        }
        File(const File&) = delete;
        File& operator=(const File&) = delete;
        ~File();
        int fd() const noexcept { return fd_; }

    private:
        int fd_ = -1;
        bool owned_ = false;
    };

    std::string source_;
    std::vector<std::string> names_;  // the effects a held spawn's index names
    session::CompactCalls held_;
    File file_read_again_;  // none when the calls are held
    off_t start_ = 0;       // where the session starts in it
    std::uint64_t bytes_ = 0;
    std::uint64_t digest_ = 0;
    std::optional<std::pair<dev_t, ino_t>> file_;
    int updates_ = 0;
    std::uint64_t calls_ = 0;
};

// Reads and checks the session at `path` ("-": standard input), every
// spawn's name against `effects`. Throws SessionError for a file that cannot
// be read, the first malformed line, a session without calls ("SOURCE: the
// session holds no calls"), and one that cannot be read twice and holds
// more than `held_limit` bytes of calls.
Session read_session(const std::string& path, std::span<const std::string_view> effects,
                     std::size_t held_limit = max_held_bytes);

// The same for the text of a session read from `source` (the name used in
// messages); the calls are held.
Session parse_session(std::string_view text, std::string_view source, std::span<const std::string_view> effects,
                      std::size_t held_limit = max_held_bytes);

// The name messages give the session at `path`.
std::string session_source(const std::string& path);

// Throws UsageError when options.every asks for more updates than the
// session has, when the contact sheet of its PNG would be too large, or
// when options.out is the file the session is read from, by any name.
void check_replay(const Options& options, const Session& session);

// Replays `session` on `simulation` (which should be fresh) and hands `sink`
// the pictures a Camera takes of options.width x options.height,
// options.scale_power and options.every, where a frame is the number of
// updates replayed so far. Reports each update to `progress` when one is
// given. An update that throws particles::InstanceFailure has happened
// without the instances that failed: the replay reports it on `failures`,
// when given, as "emberfx-render: SOURCE: update N: WHAT" (N counting the
// updates from 1), and goes on. A move, stop or remove of an instance that
// has ended throws SessionError "SOURCE: move ID: the instance of that start
// has ended". Throws what replay_calls throws and whatever else the
// simulation throws.
void replay(particles::ParticleSimulation& simulation, Session& session, const Options& options, FrameSink& sink,
            Progress* progress = nullptr, std::ostream* failures = nullptr);

}  // namespace render
