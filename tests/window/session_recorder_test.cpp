// The session recorder without a window: the lines it writes, the floats in
// them, when they reach the file, and what a failing file does.

#include "session_recorder.h"
#include "session_file.h"

#include <session/call.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

namespace {

using namespace std::chrono_literals;

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A file name of its own for one test, removed after it.
class TempFile {
public:
    TempFile() {
        char name[] = "/tmp/emberfx-session-test-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) {
            close(fd);
        }
        path_ = name;
    }
    ~TempFile() { unlink(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

// A clock that only moves when told.
struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    SessionRecorder::Clock function() {
        return [this] { return now; };
    }
};

// The tests' own reader takes back every float the recorder writes, bit for
// bit.
TEST(SessionLines, FloatsReadBackAsTheSameFloat) {
    constexpr float lowest_denormal = std::numeric_limits<float>::denorm_min();
    const float values[] = {
        0.0f,
        -0.0f,
        1.0f / 60,
        1.0f / 144,
        0.25f,
        0.1f,
        1.0f / 3,
        std::nextafter(1.0f, 2.0f),
        std::nextafter(0.25f, 0.0f),
        lowest_denormal,
        lowest_denormal * 3,
        std::numeric_limits<float>::min(),
        std::nextafter(std::numeric_limits<float>::min(), 0.0f),  // the largest denormal
        -3.0e-40f,
        16777217.0f,  // rounds to 2^24
        123456792.0f,
        -1.0e30f,
        3.0e38f,
        std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max(),
    };
    for (const float value : values) {
        std::string line;
        session::append_update(line, value);
        SCOPED_TRACE(line);
        ASSERT_EQ(line.rfind("update ", 0), 0u);
        ASSERT_EQ(line.back(), '\n');
        const std::string number = line.substr(7, line.size() - 8);
        EXPECT_EQ(number.find(' '), std::string::npos);
        const std::optional<float> back = test::session_float(number);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(value));

        std::string spawn;
        session::append_spawn(spawn, "sparks", value, -value);
        const test::Session session = test::read_session(spawn, {"sparks"});
        ASSERT_EQ(session.calls.size(), 1u) << spawn;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(session.calls[0].x), std::bit_cast<std::uint32_t>(value));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(session.calls[0].y), std::bit_cast<std::uint32_t>(-value));
    }
}

// Lines are held until a write finds that the interval has passed, then the
// file gets all of them; flush and the destructor write out the rest.
TEST(SessionRecorder, WritesWholeLinesOncePerIntervalAndAtTheEnd) {
    const TempFile file;
    FakeClock clock;
    const std::string header(session::header);
    std::ostringstream errors;
    {
        SessionRecorder recorder(file.path(), errors, clock.function(), 1000ms);
        EXPECT_EQ(contents(file.path()), "");

        recorder.update(0.0f);
        recorder.spawn("fire", 10.0f, 20.0f);
        clock.now += 999ms;
        recorder.update(0.5f);
        EXPECT_EQ(contents(file.path()), "") << "written before the interval passed";

        clock.now += 1ms;
        recorder.reset();
        const std::string first_second = header + "update 0\nspawn fire 10 20\nupdate 0.5\nreset\n";
        EXPECT_EQ(contents(file.path()), first_second);

        // The interval counts from that write.
        clock.now += 600ms;
        recorder.update(0.25f);
        clock.now += 600ms;
        recorder.update(0.125f);
        const std::string second = first_second + "update 0.25\nupdate 0.125\n";
        EXPECT_EQ(contents(file.path()), second);

        recorder.update(1.0f);
        EXPECT_EQ(contents(file.path()), second);
        recorder.flush();
        EXPECT_EQ(contents(file.path()), second + "update 1\n");

        recorder.spawn("rain", 1.5f, -2.0f);
    }
    EXPECT_EQ(contents(file.path()), header +
                                         "update 0\nspawn fire 10 20\nupdate 0.5\nreset\nupdate 0.25\nupdate "
                                         "0.125\nupdate 1\nspawn rain 1.5 -2\n");
    EXPECT_EQ(errors.str(), "");
}

// A busy session does not pile up lines in memory for the whole interval;
// what reaches the file early still ends with a complete line.
TEST(SessionRecorder, WritesEarlyWhenMuchIsHeld) {
    const TempFile file;
    FakeClock clock;
    std::ostringstream errors;
    SessionRecorder recorder(file.path(), errors, clock.function(), 1000ms);
    std::string lines(session::header);
    for (int i = 0; i < 20000; ++i) {
        const float dt = 1.0f / static_cast<float>(i + 1);
        recorder.update(dt);
        session::append_update(lines, dt);
    }
    const std::string early = contents(file.path());
    EXPECT_FALSE(early.empty());
    EXPECT_LT(early.size(), lines.size());
    ASSERT_FALSE(early.empty());
    EXPECT_EQ(early.back(), '\n');
    EXPECT_EQ(early, lines.substr(0, early.size()));
    recorder.flush();
    EXPECT_EQ(contents(file.path()), lines);
}

// A full disk is reported once, when a write meets it; the recording stops
// there and the game could play on.
TEST(SessionRecorder, AFailedWriteIsReportedOnceAndEndsTheRecording) {
    FakeClock clock;
    std::ostringstream errors;
    SessionRecorder recorder("/dev/full", errors, clock.function(), 1000ms);
    EXPECT_FALSE(recorder.failed());
    recorder.update(0.0f);
    EXPECT_EQ(errors.str(), "");
    clock.now += 1s;
    recorder.update(0.25f);
    EXPECT_TRUE(recorder.failed());
    EXPECT_EQ(errors.str(), "flarebox: cannot write the session to /dev/full: No space left on device\n");
    for (int i = 0; i < 3; ++i) {
        clock.now += 1s;
        recorder.spawn("fire", 1.0f, 2.0f);
        recorder.flush();
    }
    EXPECT_TRUE(recorder.failed());
    EXPECT_EQ(errors.str(), "flarebox: cannot write the session to /dev/full: No space left on device\n");
}

// A write that fails part of the way, as on a disk that fills up (here the
// file-size limit, in a child process), leaves a file of whole lines: the
// header and the calls up to the last one that fitted, or nothing.
TEST(SessionRecorder, AWriteThatFailsMidwayLeavesWholeLines) {
    std::string lines(session::header);
    for (int i = 0; i < 200; ++i) {
        session::append_update(lines, 1.0f / static_cast<float>(i + 1));
    }
    for (const rlim_t limit : {rlim_t{40}, rlim_t{78}, rlim_t{100}, rlim_t{1000}, rlim_t{2345}}) {
        SCOPED_TRACE(limit);
        const TempFile file;
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Beyond the limit a write fails with EFBIG instead of raising SIGXFSZ.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit size{limit, limit};
            setrlimit(RLIMIT_FSIZE, &size);
            FakeClock clock;
            std::ostringstream errors;
            {
                SessionRecorder recorder(file.path(), errors, clock.function(), 1000ms);
                for (int i = 0; i < 200; ++i) {
                    recorder.update(1.0f / static_cast<float>(i + 1));
                    if (i % 50 == 0) {
                        recorder.flush();
                    }
                }
            }
            const bool reported = errors.str() ==
                                  "flarebox: cannot write the session to " + file.path() + ": File too large\n";
            _exit(reported ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        const std::string written = contents(file.path());
        EXPECT_LE(written.size(), limit);
        EXPECT_EQ(written, lines.substr(0, written.size()));
        if (limit < session::header.size()) {
            EXPECT_EQ(written, "");
        } else {
            ASSERT_FALSE(written.empty());
            EXPECT_EQ(written.back(), '\n');
        }
    }
}

// The file is opened at once, so that one that cannot be written is refused
// before anything else, but its old contents are replaced only when the
// first call is recorded; a file made for a recording that never began is
// removed again.
TEST(SessionRecorder, TheFileIsReplacedOnlyOnceACallIsRecorded) {
    const TempFile file;
    const std::string old = "# an old session\nspawn fire 1 2\nupdate 0.5\nupdate 0.5\n";
    std::ofstream(file.path(), std::ios::binary) << old;
    FakeClock clock;
    std::ostringstream errors;
    {
        SessionRecorder recorder(file.path(), errors, clock.function(), 1000ms);
        clock.now += 5s;
        recorder.flush();
        EXPECT_EQ(contents(file.path()), old);
    }
    EXPECT_EQ(contents(file.path()), old) << "a recording without calls keeps the file";
    {
        SessionRecorder recorder(file.path(), errors, clock.function(), 1000ms);
        recorder.update(0.25f);
        EXPECT_EQ(contents(file.path()), "") << "emptied by the first call";
    }
    EXPECT_EQ(contents(file.path()), std::string(session::header) + "update 0.25\n");

    const std::string made = file.path() + ".new";
    {
        const SessionRecorder recorder(made, errors, clock.function(), 1000ms);
        EXPECT_EQ(access(made.c_str(), F_OK), 0) << "made at once";
    }
    EXPECT_NE(access(made.c_str(), F_OK), 0) << "made for nothing, and removed";

    // A symbolic link to a file that is not there yet is followed, as the
    // shell's > follows it, and stays a link.
    const std::string link = file.path() + ".link";
    ASSERT_EQ(symlink(made.c_str(), link.c_str()), 0);
    {
        SessionRecorder recorder(link, errors, clock.function(), 1000ms);
        recorder.reset();
    }
    EXPECT_EQ(contents(made), std::string(session::header) + "reset\n");
    char target[4096] = {};
    EXPECT_EQ(readlink(link.c_str(), target, sizeof target - 1), static_cast<ssize_t>(made.size()));
    unlink(link.c_str());
    unlink(made.c_str());
    EXPECT_EQ(errors.str(), "");
}

TEST(SessionRecorder, AFileThatCannotBeOpenedThrowsWithTheReason) {
    std::ostringstream errors;
    try {
        const SessionRecorder recorder("/nonexistent-dir/x\ty", errors);
        ADD_FAILURE() << "nothing was thrown";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(std::string(error.what()).rfind("cannot record to /nonexistent-dir/x\\x09y: ", 0), 0u)
            << error.what();
    }
    EXPECT_EQ(errors.str(), "");
}

// The test's reader keeps to the shared format: what it accepts and what it
// calls malformed.
TEST(SessionReader, AcceptsTheFormatAndItsToleranceAndNothingElse) {
    const std::vector<std::string_view> names = {"fire", "rain"};
    const test::Session good = test::read_session(
        "# comment\n\nspawn fire 1 2\r\nspawn \t rain  -0.5e1\t3\nreset\nupdate 1\nupdate 0\nupdate 1e-3\n", names);
    EXPECT_TRUE(good.malformed.empty());
    ASSERT_EQ(good.calls.size(), 6u);
    EXPECT_EQ(good.comments, std::vector<std::string>{"# comment"});
    EXPECT_EQ(good.calls[1].name, "rain");
    EXPECT_EQ(good.calls[1].x, -5.0f);
    EXPECT_EQ(good.calls[5].dt, 0.001f);

    for (const char* bad :
         {"spawn smoke 1 2", "spawn fire 1", "spawn fire 1 2 3", "spawn fire 1 x", "spawn fire inf 2", "reset now",
          "update", "update -0.1", "update 1.5", "update nan", "update 0.1s", "Update 0.1", "draw", "update 1e39"}) {
        const test::Session session = test::read_session(std::string(bad) + "\n", names);
        EXPECT_EQ(session.malformed.size(), 1u) << bad;
        EXPECT_TRUE(session.calls.empty()) << bad;
    }
    EXPECT_FALSE(test::read_session("update 0.1\nupdate 0.", names).ends_with_newline);
}

}  // namespace
