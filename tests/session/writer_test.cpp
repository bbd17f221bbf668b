// The session writer: the lines it writes, when they reach the file, what a
// failing file does, standard output as it is, and lines that always read
// back.

#include <session/call.h>
#include <session/line_reader.h>
#include <session/writer.h>
#include <text/quote.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The program name the messages start with, the caller's.
constexpr std::string_view program = "emberfx-test";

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
    session::Writer::Clock function() {
        return [this] { return now; };
    }
};

// The lines of `text` as the session reader takes them: each comment's
// text after its "# ", and each call; a refused line fails the test.
struct ReadBack {
    std::vector<std::string> comments;
    std::vector<session::Call> calls;
};

ReadBack read_back(const std::string& text) {
    ReadBack back;
    session::LineReader lines(text);
    try {
        while (const std::optional<std::string_view> line = lines.next()) {
            if (line->starts_with("# ")) {
                back.comments.emplace_back(line->substr(2));
            } else if (std::optional<session::Call> call = session::read_line(*line)) {
                back.calls.push_back(std::move(*call));
            }
        }
    } catch (const session::FormatError& error) {
        ADD_FAILURE() << "line " << lines.line_number() << ": " << error.what();
    }
    return back;
}

// Lines are held until a write finds that the interval has passed, then the
// file gets all of them; flush and the destructor write out the rest.
TEST(SessionWriter, WritesWholeLinesOncePerIntervalAndAtTheEnd) {
    const TempFile file;
    FakeClock clock;
    const std::string header(session::header);
    std::ostringstream errors;
    {
        session::Writer recorder(file.path(), program, errors, clock.function(), 1000ms);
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
TEST(SessionWriter, WritesEarlyWhenMuchIsHeld) {
    const TempFile file;
    FakeClock clock;
    std::ostringstream errors;
    session::Writer recorder(file.path(), program, errors, clock.function(), 1000ms);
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
TEST(SessionWriter, AFailedWriteIsReportedOnceAndEndsTheRecording) {
    FakeClock clock;
    std::ostringstream errors;
    session::Writer recorder("/dev/full", program, errors, clock.function(), 1000ms);
    EXPECT_FALSE(recorder.failed());
    recorder.update(0.0f);
    EXPECT_EQ(errors.str(), "");
    clock.now += 1s;
    recorder.update(0.25f);
    EXPECT_TRUE(recorder.failed());
    EXPECT_EQ(errors.str(), "emberfx-test: cannot write the session to /dev/full: No space left on device\n");
    for (int i = 0; i < 3; ++i) {
        clock.now += 1s;
        recorder.spawn("fire", 1.0f, 2.0f);
        recorder.flush();
    }
    EXPECT_TRUE(recorder.failed());
    EXPECT_EQ(errors.str(), "emberfx-test: cannot write the session to /dev/full: No space left on device\n");
}

// A write that fails part of the way, as on a disk that fills up (here the
// file-size limit, in a child process), leaves a file of whole lines: the
// header and the calls up to the last one that fitted, or nothing.
TEST(SessionWriter, AWriteThatFailsMidwayLeavesWholeLines) {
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
                session::Writer recorder(file.path(), program, errors, clock.function(), 1000ms);
                for (int i = 0; i < 200; ++i) {
                    recorder.update(1.0f / static_cast<float>(i + 1));
                    if (i % 50 == 0) {
                        recorder.flush();
                    }
                }
            }
            const bool reported = errors.str() ==
                                  "emberfx-test: cannot write the session to " + file.path() + ": File too large\n";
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
TEST(SessionWriter, TheFileIsReplacedOnlyOnceACallIsRecorded) {
    const TempFile file;
    const std::string old = "# an old session\nspawn fire 1 2\nupdate 0.5\nupdate 0.5\n";
    std::ofstream(file.path(), std::ios::binary) << old;
    FakeClock clock;
    std::ostringstream errors;
    {
        session::Writer recorder(file.path(), program, errors, clock.function(), 1000ms);
        clock.now += 5s;
        recorder.flush();
        EXPECT_EQ(contents(file.path()), old);
    }
    EXPECT_EQ(contents(file.path()), old) << "a recording without calls keeps the file";
    {
        session::Writer recorder(file.path(), program, errors, clock.function(), 1000ms);
        recorder.update(0.25f);
        EXPECT_EQ(contents(file.path()), "") << "emptied by the first call";
    }
    EXPECT_EQ(contents(file.path()), std::string(session::header) + "update 0.25\n");

    const std::string made = file.path() + ".new";
    {
        const session::Writer recorder(made, program, errors, clock.function(), 1000ms);
        EXPECT_EQ(access(made.c_str(), F_OK), 0) << "made at once";
    }
    EXPECT_NE(access(made.c_str(), F_OK), 0) << "made for nothing, and removed";

    // A symbolic link to a file that is not there yet is followed, as the
    // shell's > follows it, and stays a link.
    const std::string link = file.path() + ".link";
    ASSERT_EQ(symlink(made.c_str(), link.c_str()), 0);
    {
        session::Writer recorder(link, program, errors, clock.function(), 1000ms);
        recorder.reset();
    }
    EXPECT_EQ(contents(made), std::string(session::header) + "reset\n");
    char target[4096] = {};
    EXPECT_EQ(readlink(link.c_str(), target, sizeof target - 1), static_cast<ssize_t>(made.size()));
    unlink(link.c_str());
    unlink(made.c_str());
    EXPECT_EQ(errors.str(), "");
}

TEST(SessionWriter, AFileThatCannotBeOpenedThrowsWithTheReason) {
    std::ostringstream errors;
    try {
        const session::Writer recorder("/nonexistent-dir/x\ty", program, errors);
        ADD_FAILURE() << "nothing was thrown";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(std::string(error.what()).rfind("cannot record to /nonexistent-dir/x\\x09y: ", 0), 0u)
            << error.what();
    }
    EXPECT_EQ(errors.str(), "");
}

// The names of standard output are the descriptor as it stands: a shell's
// '>>' appends to what the file holds, a recording without calls leaves it,
// and a failed write is reported under the name given.
TEST(SessionWriter, StandardOutputIsWrittenWhereItStands) {
    const std::string old = "earlier output\n";
    for (const std::string name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        const TempFile file;
        std::ofstream(file.path(), std::ios::binary) << old;
        for (const bool record : {false, true}) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                const int fd = open(file.path().c_str(), O_WRONLY | O_APPEND);
                dup2(fd, STDOUT_FILENO);
                std::ostringstream errors;
                {
                    session::Writer writer(name, program, errors);
                    if (record) {
                        writer.spawn("fire", 1.0f, 2.0f);
                        writer.update(0.5f);
                    }
                }
                _exit(errors.str().empty() ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
        EXPECT_EQ(contents(file.path()), old + std::string(session::header) + "spawn fire 1 2\nupdate 0.5\n");
    }

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
        std::ostringstream errors;
        {
            session::Writer writer("/dev/fd/1", program, errors);
            writer.update(0.5f);
        }
        _exit(errors.str() == "emberfx-test: cannot write the session to /dev/fd/1: No space left on device\n" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// A comment of any length is written as comment lines that the reader
// takes, which hold the whole text made printable: cut after a blank when
// there is one late in the line, and never inside a \xNN.
TEST(SessionWriter, LongCommentsAreSplitIntoLinesTheReaderTakes) {
    std::string names = "effects plugin: /plugins/many.so (";
    for (int i = 0; i < 1000; ++i) {
        names += (i == 0 ? "" : ", ") + std::string("effect") + std::to_string(i);
    }
    names += ")";
    const std::size_t room = session::max_line_bytes - 2;
    struct Case {
        std::string_view what;
        std::string text;
        std::size_t lines;
    };
    const std::vector<Case> cases = {
        {"empty", "", 1},
        {"a full line", std::string(room, 'a'), 1},
        {"a byte more", std::string(room + 1, 'a'), 2},
        {"no blank", std::string(3 * room, 'b'), 3},
        {"bytes escaped, the cut one byte off an escape", std::string(room - 1, 'c') + std::string(2000, '\x01'), 3},
        {"a list of names", names, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFile file;
        std::ostringstream errors;
        {
            session::Writer writer(file.path(), program, errors);
            writer.comment(c.text);  // before the first call, after the header
            writer.update(0.5f);
            writer.comment(c.text);
        }
        const ReadBack back = read_back(contents(file.path()));
        ASSERT_EQ(back.comments.size(), 1 + 2 * c.lines);
        ASSERT_EQ(back.calls.size(), 1u);
        for (int copy = 0; copy < 2; ++copy) {
            std::string joined;
            for (std::size_t i = 0; i < c.lines; ++i) {
                const std::string& line = back.comments[1 + copy * c.lines + i];
                joined += line;
            }
            EXPECT_EQ(joined, text::printable(c.text));
        }
        if (c.what == "a list of names") {
            EXPECT_TRUE(back.comments[1].ends_with(", ")) << back.comments[1].substr(back.comments[1].size() - 20);
        }
        EXPECT_EQ(errors.str(), "");
    }
}

// A spawn whose line would be too long to read back is not written: the
// recording ends there, as on a failed write, with the lines before it
// written out, so that the file replays up to it.
TEST(SessionWriter, ASpawnTooLongForALineEndsTheRecording) {
    const TempFile file;
    FakeClock clock;
    std::ostringstream errors;
    session::Writer writer(file.path(), program, errors, clock.function(), 1000ms);
    writer.spawn(std::string(1023, 'a') + " ", 1.0f, 2.0f);  // escaped: 1026 bytes
    writer.update(0.5f);
    EXPECT_EQ(contents(file.path()), "");
    const std::string name(5000, 'n');
    writer.spawn(name, 3.0f, 4.0f);
    EXPECT_TRUE(writer.failed());
    EXPECT_EQ(errors.str(), "emberfx-test: cannot write the session to " + file.path() + ": the spawn of " +
                                text::quoted(name) + " makes a line longer than 4096 bytes\n");
    writer.update(0.5f);
    writer.flush();
    const ReadBack back = read_back(contents(file.path()));
    ASSERT_EQ(back.calls.size(), 2u);
    EXPECT_EQ(back.calls[0].name, std::string(1023, 'a') + " ");
    EXPECT_EQ(back.calls[1].kind, session::Call::Kind::update);
}

// The calls on instances: a start gives its number in the session, from 1,
// through resets and whether or not its line was written; the calls that
// name it write that number. A start too long for a line ends the recording
// as a spawn does.
TEST(SessionWriter, StartsAreNumberedAndNamedByTheirNumber) {
    const TempFile file;
    FakeClock clock;
    std::ostringstream errors;
    {
        session::Writer writer(file.path(), program, errors, clock.function(), 1000ms);
        EXPECT_EQ(writer.start("fire", 1.0f, 2.0f), 1u);
        writer.spawn("rain", 0.0f, 0.0f);
        EXPECT_EQ(writer.start("blue fire", -1.5f, 0.0f), 2u);
        writer.move(2, 10.0f, 20.0f);
        writer.update(0.5f);
        writer.reset();
        EXPECT_EQ(writer.start("sparks", 3.0f, 4.0f), 3u);
        writer.stop(3);
        writer.remove(3);
    }
    EXPECT_EQ(contents(file.path()), std::string(session::header) +
                                         "start fire 1 2\nspawn rain 0 0\nstart blue\\x20fire -1.5 0\nmove 2 10 "
                                         "20\nupdate 0.5\nreset\nstart sparks 3 4\nstop 3\nremove 3\n");
    EXPECT_EQ(read_back(contents(file.path())).calls.size(), 9u);
    EXPECT_EQ(errors.str(), "");

    const TempFile other;
    session::Writer writer(other.path(), program, errors, clock.function(), 1000ms);
    const std::string name(5000, 'n');
    EXPECT_EQ(writer.start(name, 3.0f, 4.0f), 1u);
    EXPECT_TRUE(writer.failed());
    EXPECT_EQ(errors.str(), "emberfx-test: cannot write the session to " + other.path() + ": the start of " +
                                text::quoted(name) + " makes a line longer than 4096 bytes\n");
    EXPECT_EQ(writer.start("fire", 0.0f, 0.0f), 2u);
}

// A size limit: the file holds the lines that fit under it, exactly up to
// it, and the first that does not fit ends the recording without a word,
// whatever kind of line it is; a start after it still takes its number. The
// header is written under any limit.
TEST(SessionWriter, ALimitEndsTheRecordingQuietlyAtTheLineThatPassesIt) {
    const std::string first = "spawn fire 1 2\nupdate 0.5\n";
    struct Case {
        const char* what;
        std::uint64_t limit;
        void (*passing)(session::Writer&);
        std::string kept;
    };
    const Case cases[] = {
        {"an update", session::header.size() + first.size(), [](session::Writer& w) { w.update(0.25f); }, first},
        {"a spawn", session::header.size() + first.size() + 5, [](session::Writer& w) { w.spawn("rain", 3, 4); },
         first},
        {"a start", session::header.size() + first.size(), [](session::Writer& w) { w.start("rain", 3, 4); }, first},
        {"a comment", session::header.size() + first.size(), [](session::Writer& w) { w.comment("note"); }, first},
        {"the first call", 10, [](session::Writer&) {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFile file;
        FakeClock clock;
        std::ostringstream errors;
        {
            session::Writer writer(file.path(), program, errors, clock.function(), 1000ms);
            writer.limit_bytes(c.limit);
            writer.spawn("fire", 1.0f, 2.0f);
            writer.update(0.5f);
            c.passing(writer);
            EXPECT_TRUE(writer.full());
            EXPECT_FALSE(writer.failed());
            writer.reset();
            EXPECT_EQ(writer.start("fire", 0.0f, 0.0f), c.what == std::string_view("a start") ? 2u : 1u);
        }
        EXPECT_EQ(contents(file.path()), std::string(session::header) + c.kept);
        EXPECT_EQ(errors.str(), "");
    }

    // Lines that fit exactly are all written.
    const TempFile file;
    FakeClock clock;
    std::ostringstream errors;
    {
        session::Writer writer(file.path(), program, errors, clock.function(), 1000ms);
        writer.limit_bytes(session::header.size() + first.size());
        writer.spawn("fire", 1.0f, 2.0f);
        writer.update(0.5f);
        EXPECT_FALSE(writer.full());
    }
    EXPECT_EQ(contents(file.path()), std::string(session::header) + first);
}

}  // namespace
