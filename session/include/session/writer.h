#pragma once
// Writing a session as it is played: every call that changes the
// simulation, one line each, in call order, in the session format
// (<session/call.h>), to a file that can be replayed at any moment.
//
// Lines are held in memory and written out whole, when a call finds that a
// flush interval has passed since the last write, when a lot has piled up,
// and by flush(); so a program that is killed loses at most the last
// interval. A file always ends with a complete line: a write that fails
// part of the way cuts it back to the last whole line written.
//
// No line is longer than max_line_bytes (<session/line_reader.h>), so that
// whatever is written reads back: a long comment is split into several
// comment lines, and a call whose line would be longer (a spawn of a name
// of thousands of bytes) is not written; it ends the recording as a failed
// write does, so that the file holds the calls up to it.
//
// A writer may be given a size limit (limit_bytes): the file then never
// grows past it, and the first line that would take it further ends the
// recording quietly, the file holding the calls before it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <limits>
#include <string>
#include <string_view>

namespace session {

class Writer {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Opens the file at `path` for writing, making it if there is none, and
    // keeps what it holds until the first call is recorded: then the file
    // is emptied and the header line held. One of the names of standard
    // output (names_standard_output, <session/standard_output.h>) is the
    // program's standard output as it is: written from where it stands,
    // never emptied, cut back or closed. Throws std::system_error with
    // errno's reason, "cannot record to PATH", when the file cannot be
    // opened. A write that fails later is reported once on `errors`, as
    // "PROGRAM: cannot write the session to PATH: REASON" with `program`
    // and the path made printable, and ends the recording; failed() tells
    // it. `clock` and `interval` set when the held lines are written out,
    // from the first call on.
    Writer(const std::string& path, std::string_view program, std::ostream& errors,
           Clock clock = std::chrono::steady_clock::now, std::chrono::milliseconds interval = std::chrono::seconds(1));
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    // Writes out what is held, and closes the file; removes it if it was
    // made here and no call was recorded.
    ~Writer();

    // A spawn whose line would be longer than max_line_bytes ends the
    // recording, reported as "PROGRAM: cannot write the session to PATH:
    // the spawn of 'NAME' makes a line longer than 4096 bytes" after the
    // lines held before it are written out.
    void spawn(std::string_view name, float x, float y);
    void reset();
    void update(float dt);

    // spawn_instance's call, "start NAME X Y", which ends the recording as a
    // spawn does when its line would be too long. Gives the start's number
    // in the session (1 for the first start, one more for each after it,
    // whether or not its line was written), which the calls on the
    // instance below take: a program keeps it beside the handle the
    // simulation gave, and records a call on the instance once the
    // simulation has taken it.
    std::uint64_t start(std::string_view name, float x, float y);
    void move(std::uint64_t start, float x, float y);
    void stop(std::uint64_t start);
    void remove(std::uint64_t start);

    // Comment lines, "# " and `note` made printable: what the calls alone
    // do not say, such as the effects plugins the session was played with.
    // A note longer than a line holds goes on in the comment lines after
    // it, each cut after its last blank when it has one late enough, and
    // never inside a \xNN.
    void comment(std::string_view note);

    // Writes out every held line now.
    void flush();

    // Whether a write has failed (and the recording stopped).
    bool failed() const noexcept { return failed_; }

    // At most `bytes` in the file, the header included: the line that
    // would take it past them is not written, nor is anything after it, and
    // full() tells it; nothing is reported. The header and the comments made
    // before the first call are written whatever the limit. A start not
    // written still takes its number. No limit at the start.
    void limit_bytes(std::uint64_t bytes) noexcept { limit_ = bytes; }
    // Whether the limit ended the recording.
    bool full() const noexcept { return full_; }

private:
    void begin();
    void added();
    // Holds a spawn's or start's line, unless it is too long.
    void named(std::string_view word, std::string_view name, float x, float y);
    // Holds a line made by `append`.
    template <class Append>
    void hold(Append&& append);
    void fail(std::string_view reason);
    // Whether the lines held from `before` on fit under the limit; if not,
    // they are dropped and the recording ends.
    bool fits(std::size_t before);

    std::string path_;
    std::string program_;
    int fd_ = -1;
    bool made_ = false;        // the file did not exist before
    bool owned_ = true;        // false for standard output
    bool started_ = false;     // a call was recorded
    std::uint64_t whole_ = 0;  // the bytes of whole lines written
    std::string shown_path_;
    std::ostream& errors_;
    Clock clock_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_flush_;
    std::string held_;
    std::string preamble_;  // the comments made before the first call
    bool failed_ = false;
    std::uint64_t starts_ = 0;  // the starts recorded
    std::uint64_t limit_ = std::numeric_limits<std::uint64_t>::max();
    bool full_ = false;
};

}  // namespace session
