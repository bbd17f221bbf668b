#pragma once
// A written record of a session: every call that changes the simulation, one
// text line each, in call order, in the session format (<session/call.h>),
// so that the session can be played again.
//
// Lines are held in memory and written out whole, when a write finds that a
// flush interval has passed since the last one, when a lot has piled up, and
// by flush(); so a program that is killed loses at most the last interval.
// The file always ends with a complete line: a write that fails part of the
// way cuts the file back to the last whole line written.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

class SessionRecorder {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Opens the file at `path` for writing, making it if there is none, and
    // keeps what it holds until the first call is recorded: then the file is
    // emptied and the header line held. Throws std::system_error with the
    // reason (errno's) when the file cannot be opened. A write that fails
    // later is reported once on `errors`, as "flarebox: cannot write the
    // session to PATH: REASON", and ends the recording; failed() tells it.
    // `clock` and `interval` set when the held lines are written out, from
    // the first call on.
    explicit SessionRecorder(const std::string& path, std::ostream& errors,
                             Clock clock = std::chrono::steady_clock::now,
                             std::chrono::milliseconds interval = std::chrono::seconds(1));
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;
    // Writes out what is held, and closes the file; removes it if it was made
    // here and no call was recorded.
    ~SessionRecorder();

    void spawn(std::string_view name, float x, float y);
    void reset();
    void update(float dt);

    // A comment line, "# " and `text` made printable: what the calls alone
    // do not say, such as the effects plugins the session was played with.
    void comment(std::string_view text);

    // Writes out every held line now.
    void flush();

    // Whether a write has failed (and the recording stopped).
    bool failed() const noexcept { return failed_; }

private:
    void start();
    void added();
    void fail(int error);

    std::string path_;
    int fd_ = -1;
    bool made_ = false;        // the file did not exist before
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
};
