// The real emberfx-render, run as a child process: exit status, the two
// output streams and the files it leaves.

#include <render/options.h>
#include <session/call.h>

#include "render_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using test::entries;
using test::run;
using test::scratch_dir;

namespace {

const std::string program = EMBERFX_RENDER_PROGRAM;
// A render far too long to finish, into long.png.
std::vector<std::string> long_render() {
    return {program, "--size", "8x8", "--frames", "2000000000", "--out", "long.png", "sparks@4,4"};
}
// What an unknown name's message adds: the names there are.
const std::string known_effects = " (the effects are example, fire, sparks, swarm, rain, firework; see --list)";

}  // namespace

TEST(Program, HelpAndList) {
    const auto dir = scratch_dir();
    const test::Run help = run(program, {"--help"}, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, render::usage());
    EXPECT_EQ(help.err, "");

    const test::Run list = run(program, {"--list"}, dir);
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "example\nfire\nsparks\nswarm\nrain\nfirework\n");
    EXPECT_EQ(list.err, "");
    EXPECT_TRUE(entries(dir).empty());
}

TEST(Program, WritesThePictureOfTheLastFrame) {
    const auto dir = scratch_dir();
    const test::Run result = run(program, {"fire@128,20", "--frames", "30", "sparks@60,200:10"}, dir);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "") << "no progress line when the error stream is not a terminal";
    ASSERT_EQ(entries(dir), (std::set<std::string>{"emberfx.png"}));
    const test::Image image = test::decode_png_file(dir / "emberfx.png");
    EXPECT_EQ(image.width, 256);
    EXPECT_EQ(image.height, 256);
    int white = 0;
    int lowest_row = -1;
    for (int row = 0; row < image.height; ++row) {
        for (int x = 0; x < image.width; ++x) {
            const fw::Color c = image.at(x, row);
            ASSERT_TRUE(c == fw::Color(0, 0, 0, 255) || c == fw::Color(255, 255, 255, 255)) << x << "," << row;
            if (c != fw::Color(0, 0, 0, 255)) {
                ++white;
                lowest_row = row;
            }
        }
    }
    EXPECT_GT(white, 10);
    // Fire rises from y = 20 and sparks fall from y = 200, so with y upward
    // nothing lies in the image's top rows, and fire reaches the rows near the bottom.
    EXPECT_GT(lowest_row, 200);
}

TEST(Program, WritesAContactSheet) {
    const auto dir = scratch_dir();
    const test::Run result = run(program,
                                 {"--size", "40x30", "--scale", "1", "--every", "10", "--frames", "95", "--out",
                                  "sheet.png", "sparks@20,15", "fire@20,5:40"},
                                 dir);
    EXPECT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(entries(dir), (std::set<std::string>{"sheet.png"}));
    const test::Image image = test::decode_png_file(dir / "sheet.png");
    // 9 tiles of 80 x 60: a row of 8 and a row of 1, 1-pixel lines between.
    EXPECT_EQ(image.width, 8 * 81 - 1);
    EXPECT_EQ(image.height, 2 * 61 - 1);
    EXPECT_EQ(image.at(80, 5), fw::Color(128, 128, 128, 255));
    EXPECT_EQ(image.at(5, 60), fw::Color(128, 128, 128, 255));
    EXPECT_EQ(image.at(200, 100), fw::Color(0, 0, 0, 255)) << "empty slot";
}

TEST(Program, WritesAGifForANameEndingInGif) {
    const auto dir = scratch_dir();
    const test::Run animation = run(
        program, {"--size", "40x30", "--every", "10", "--frames", "35", "--out", "Anim.GIF", "sparks@20,15"}, dir);
    EXPECT_EQ(animation.status, 0) << animation.err;
    const test::Run still = run(program, {"--size", "40x30", "--frames", "35", "--out", "still.gif", "sparks@20,15"},
                                dir);
    EXPECT_EQ(still.status, 0) << still.err;
    ASSERT_EQ(entries(dir), (std::set<std::string>{"Anim.GIF", "still.gif"}));
    const test::Gif gif = test::decode_gif_file(dir / "Anim.GIF");
    EXPECT_EQ(gif.frames.size(), 3u);
    EXPECT_TRUE(gif.loops_forever);
    const test::Gif last = test::decode_gif_file(dir / "still.gif");
    ASSERT_EQ(last.frames.size(), 1u);
    EXPECT_EQ(last.frames[0].image.width, 40);
    EXPECT_EQ(last.frames[0].image.height, 30);
}

TEST(Program, UsageErrorsExitTwoAndWriteNothing) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{}, "no spawn given"},
        {{"--fast", "fire@1,2"}, "unknown option '--fast'"},
        {{"--frames", "ten", "fire@1,2"}, "--frames: not a whole number: 'ten'"},
        {{"fire@1;2"}, "bad spawn 'fire@1;2': expected NAME@X,Y or NAME@X,Y:F"},
        {{"--every", "7", "--frames", "6", "fire@1,2"}, "--every 7 is more than --frames 6"},
    };
    for (const auto& [args, message] : cases) {
        const auto dir = scratch_dir();
        const test::Run result = run(program, args, dir);
        EXPECT_EQ(result.status, 2) << message;
        EXPECT_EQ(result.err, "emberfx-render: " + message + "\n\n" + render::usage());
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(entries(dir).empty()) << message;
    }
}

namespace {

const std::string session_text =
    "# flarebox session: spawn NAME X Y, reset, update DT (seconds), in call order\n"
    "spawn fire 20 5\n"
    "update 0.0166666675\n"
    "spawn sparks 30 20\n"
    "update 0.0166666675\n"
    "update 0.0166666675\n"
    "update 0.0166666675\n";

}  // namespace

TEST(Program, ReplaysASessionFromAFileOrStandardInput) {
    const auto dir = scratch_dir();
    test::write_file(dir / "s.txt", session_text);
    const test::Run from_file = run(program, {"--size", "40x30", "--replay", "s.txt", "--out", "file.png"}, dir);
    EXPECT_EQ(from_file.status, 0) << from_file.err;
    const test::Run from_input = run(program, {"--size", "40x30", "--replay", "-", "--out", "input.png"}, dir,
                                     dir / "s.txt");
    EXPECT_EQ(from_input.status, 0) << from_input.err;
    const test::Run animation = run(program, {"--size=40x30", "--replay=s.txt", "--every=2", "--out=a.gif"}, dir);
    EXPECT_EQ(animation.status, 0) << animation.err;
    ASSERT_EQ(entries(dir), (std::set<std::string>{"s.txt", "file.png", "input.png", "a.gif"}));
    const test::Image picture = test::decode_png_file(dir / "file.png");
    EXPECT_EQ(picture.width, 40);
    EXPECT_EQ(picture, test::decode_png_file(dir / "input.png"));
    const test::Gif gif = test::decode_gif_file(dir / "a.gif");
    ASSERT_EQ(gif.frames.size(), 2u);
    EXPECT_EQ(gif.frames[1].image, picture);
}

TEST(Program, ABadSessionExitsTwoAndKeepsTheOldFile) {
    const std::string usage_end = "\n\n" + render::usage();
    const std::vector<std::tuple<std::string, std::vector<std::string>, std::string>> cases{
        {session_text + "jump 3\n",
         {},
         "s.txt:8: unknown call 'jump' (the calls are spawn, reset, update, start, move, stop and remove)\n"},
        {"update 0.1\r\nspawn fog 1 2\r\n", {}, "s.txt:2: no such ParticleSystem: fog" + known_effects + "\n"},
        {"update 2\n", {}, "s.txt:1: update: DT must be from 0 to 1 seconds, not '2'\n"},
        {"", {}, "s.txt: the session holds no calls\n"},
        {std::string(session::header), {"--every", "1"}, "s.txt: the session holds no calls\n"},
        {"update 1e-400\nupdate 1e400\n", {}, "s.txt:2: update: DT must be from 0 to 1 seconds, not '1e400'\n"},
        {session_text, {"--every", "5"}, "--every 5 is more than the 4 updates of s.txt" + usage_end},
        {session_text, {"fire@1,2"}, "--replay takes no spawns: the session holds them" + usage_end},
        {session_text,
         {"--frames", "4"},
         "--replay takes no --frames: the session's updates are the frames" + usage_end},
        {session_text, {"--dt=0.1"}, "--replay takes no --dt: the session holds each update's time step" + usage_end},
    };
    for (const auto& [text, extra, message] : cases) {
        const auto dir = scratch_dir();
        test::write_file(dir / "s.txt", text);
        test::write_file(dir / "emberfx.png", "old");
        std::vector<std::string> args{"--replay", "s.txt"};
        args.insert(args.end(), extra.begin(), extra.end());
        const test::Run result = run(program, args, dir);
        EXPECT_EQ(result.status, 2) << message;
        EXPECT_EQ(result.err, "emberfx-render: " + message);
        EXPECT_EQ(entries(dir), (std::set<std::string>{"s.txt", "emberfx.png"})) << message;
        EXPECT_EQ(test::read_file(dir / "emberfx.png"), "old") << message;
    }

    // A file that cannot be read: the system's reason.
    const auto dir = scratch_dir();
    const test::Run nothing = run(program, {"--replay", "-"}, dir, "/dev/null");
    EXPECT_EQ(nothing.status, 2);
    EXPECT_EQ(nothing.err, "emberfx-render: standard input: the session holds no calls\n");
    const test::Run missing = run(program, {"--replay", "none.txt"}, dir);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "emberfx-render: none.txt: No such file or directory\n");
    EXPECT_TRUE(entries(dir).empty());
}

#if defined(__has_feature)
#    if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#        define EMBERFX_TEST_SANITIZED
#    endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#    define EMBERFX_TEST_SANITIZED
#endif

namespace {

// The sanitizers reserve far more address space than a limit would allow.
#ifdef EMBERFX_TEST_SANITIZED
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Runs the program in `dir` with standard input from a pipe that is given
// `bytes` (less than a pipe holds) and then closed, or with `keep_open` held
// open until the program ends; one that is still running after a minute is
// killed (status -1). Its memory is limited to 1 GiB where no sanitizer
// needs more.
test::Run run_on_pipe(const std::vector<std::string>& args, const test::fs::path& dir, std::string_view bytes,
                      bool keep_open) {
    const test::fs::path err_path = dir.parent_path() / (dir.filename().string() + ".stderr");
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv = test::argv_of(storage);
    int ends[2];
    if (::pipe(ends) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (!sanitized) {
            const rlimit memory{rlim_t{1} << 30, rlim_t{1} << 30};
            ::setrlimit(RLIMIT_AS, &memory);
        }
        const int out = ::open("/dev/null", O_WRONLY);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(ends[0], 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            ::chdir(dir.c_str()) != 0) {
            ::_exit(127);
        }
        ::close(ends[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ends[0]);
    EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    if (!keep_open) {
        ::close(ends[1]);
    }
    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        ::usleep(10000);
    }
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "still running after a minute";
    }
    if (keep_open) {
        ::close(ends[1]);
    }
    test::Run result;
    result.status = ended == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = test::read_file(err_path);
    test::fs::remove(err_path);
    return result;
}

}  // namespace

// What is no session is refused at its line as soon as it is read: from a
// pipe that stays open, /dev/zero, a file of one endless line. The message
// quotes the start of the line only.
TEST(Program, NulBytesAndOverLongLinesAreRefusedAsSoonAsRead) {
    const std::string start(64, 'u');
    struct Case {
        std::string bytes;
        std::string message;
    };
    const std::vector<Case> cases{
        {std::string("update 0.1\nreset\0", 17),
         "standard input:2: a NUL byte at byte 6 of 'reset\\x00': sessions are text\n"},
        {"update 0.1\n" + std::string(5000, 'u'),
         "standard input:2: a line longer than 4096 bytes, starting '" + start + "'\n"},
    };
    for (const Case& c : cases) {
        const auto dir = scratch_dir();
        const test::Run result = run_on_pipe({"--replay", "-"}, dir, c.bytes, true);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "emberfx-render: " + c.message);
        EXPECT_TRUE(entries(dir).empty());
    }

    const auto dir = scratch_dir();
    const test::Run zeros = run_on_pipe({"--replay", "/dev/zero"}, dir, "", false);
    EXPECT_EQ(zeros.status, 2);
    EXPECT_EQ(zeros.err, "emberfx-render: /dev/zero:1: a NUL byte at byte 1 of '\\x00': sessions are text\n");
    test::write_file(dir / "s.txt", "update " + std::string(8'000'000, '0'));
    const test::Run long_line = run(program, {"--replay", "s.txt"}, dir);
    EXPECT_EQ(long_line.status, 2);
    EXPECT_EQ(long_line.err, "emberfx-render: s.txt:1: a line longer than 4096 bytes, starting 'update " +
                                 std::string(57, '0') + "'\n");
    EXPECT_EQ(entries(dir), (std::set<std::string>{"s.txt"}));
}

// A session from a pipe, held while it is read, replays to the picture of
// the same session in a file, which is read twice.
TEST(Program, ASessionFromAPipeReplaysAsFromAFile) {
    const auto dir = scratch_dir();
    test::write_file(dir / "s.txt", session_text);
    ASSERT_EQ(run(program, {"--size", "40x30", "--replay", "s.txt", "--out", "file.png"}, dir).status, 0);
    const test::Run piped = run_on_pipe({"--size", "40x30", "--replay", "-", "--out", "pipe.png"}, dir, session_text,
                                        false);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(test::decode_png_file(dir / "pipe.png"), test::decode_png_file(dir / "file.png"));
}

// The picture never replaces the session it is made of, whatever name the
// output or the session gives that file.
TEST(Program, TheOutputMayNotBeTheSessionsFile) {
    struct Case {
        std::vector<std::string> args;
        std::string input;  // standard input, in the test's directory
        std::string message;
    };
    const std::string usage_end = "\n\n" + render::usage();
    const std::vector<Case> cases{
        {{"--replay", "s.txt", "--out", "s.txt"}, "", "--out 's.txt' is the file the session is read from (s.txt)"},
        {{"--replay", "s.txt", "--out", "./s.txt"}, "", "--out './s.txt' is the file the session is read from (s.txt)"},
        {{"--replay", "s.txt", "--out", "hard.txt"},
         "",
         "--out 'hard.txt' is the file the session is read from (s.txt)"},
        {{"--replay", "s.txt", "--every", "2", "--out", "soft.gif"},
         "",
         "--out 'soft.gif' is the file the session is read from (s.txt)"},
        {{"--replay", "soft.gif", "--out", "s.txt"},
         "",
         "--out 's.txt' is the file the session is read from (soft.gif)"},
        {{"--replay", "-", "--out", "s.txt"},
         "s.txt",
         "--out 's.txt' is the file the session is read from (standard input)"},
    };
    for (const Case& c : cases) {
        const auto dir = scratch_dir();
        test::write_file(dir / "s.txt", session_text);
        test::fs::create_hard_link(dir / "s.txt", dir / "hard.txt");
        test::fs::create_symlink("s.txt", dir / "soft.gif");
        const test::Run result = run(program, c.args, dir, c.input.empty() ? "/dev/null" : dir / c.input);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_EQ(result.err, "emberfx-render: " + c.message + usage_end);
        EXPECT_EQ(test::read_file(dir / "s.txt"), session_text) << c.message;
        EXPECT_EQ(entries(dir), (std::set<std::string>{"s.txt", "hard.txt", "soft.gif"})) << c.message;
    }
}

// Standard output that cannot be written is an error, not a success.
TEST(Program, OutputThatCannotBeWrittenExitsOne) {
    for (const std::string option : {"--list", "--help"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            const int full = ::open("/dev/full", O_WRONLY);
            const int null = ::open("/dev/null", O_WRONLY);
            if (full < 0 || null < 0 || ::dup2(full, 1) < 0 || ::dup2(null, 2) < 0) {
                ::_exit(127);
            }
            char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(option.c_str()), nullptr};
            ::execv(argv[0], argv);
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << option << ": status " << status;
    }
}

// "--out -" writes the picture to standard output, and no file.
TEST(Program, OutDashWritesThePictureToStandardOutput) {
    const auto dir = scratch_dir();
    const test::Run result = run(program, {"--size", "4x3", "--frames", "2", "--out", "-", "fire@1,2"}, dir);
    EXPECT_EQ(result.status, 0) << result.err;
    const test::Image image = test::decode_png(result.out);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 3);
    EXPECT_TRUE(entries(dir).empty());
}

namespace {

// Runs the program in `dir` with standard input and output on `in` and
// `out` (descriptors of this process, as they stand: a file's offset is
// shared) and standard error captured.
test::Run run_on(const std::vector<std::string>& args, const std::filesystem::path& dir, int in, int out) {
    const std::filesystem::path err_path = dir.parent_path() / (dir.filename().string() + ".stderr");
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv = test::argv_of(storage);
    const pid_t pid = ::fork();
    if (pid < 0) {
        return {};
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err_fd < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err_fd, 2) < 0 ||
            ::chdir(dir.c_str()) != 0) {
            ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    test::Run result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = test::read_file(err_path);
    std::filesystem::remove(err_path);
    return result;
}

// The same with standard input empty and standard output on `out`, opened
// with `flags`.
test::Run run_to(const std::vector<std::string>& args, const std::filesystem::path& dir, const std::string& out,
                 int flags) {
    const int in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out_fd = ::open(out.c_str(), flags | O_CLOEXEC);
    test::Run result = run_on(args, dir, in_fd, out_fd);
    ::close(in_fd);
    ::close(out_fd);
    return result;
}

}  // namespace

// The names of standard output are standard output, as "-" is: written in
// place, so that a shell's '>>' appends, and named so in a message.
TEST(Program, TheNamesOfStandardOutputAreStandardOutput) {
    for (const std::string name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        const auto dir = scratch_dir();
        const auto log = dir.parent_path() / (dir.filename().string() + ".log");
        test::write_file(log, "old");
        const std::vector<std::string> args{"--size", "4x3", "--frames", "2", "--out", name, "fire@1,2"};
        const test::Run appended = run_to(args, dir, log.string(), O_WRONLY | O_APPEND);
        EXPECT_EQ(appended.status, 0) << appended.err;
        const std::string written = test::read_file(log);
        std::filesystem::remove(log);
        ASSERT_TRUE(written.starts_with("old")) << "the shell's '>>' appends";
        EXPECT_EQ(test::decode_png(written.substr(3)).width, 4);
        EXPECT_TRUE(entries(dir).empty());

        const test::Run full = run_to(args, dir, "/dev/full", O_WRONLY);
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, "emberfx-render: standard output: No space left on device\n");
    }
}

// A reader that has left the pipe of standard output is a write that
// fails: said once, status 1, never the death by SIGPIPE.
TEST(Program, AReaderThatLeftIsAFailedWrite) {
    const auto dir = scratch_dir();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases{
        {{"--size", "4x3", "--frames", "2", "--out", "-", "fire@1,2"},
         "emberfx-render: standard output: Broken pipe\n"},
        {{"--list"}, "emberfx-render: cannot write to standard output\n"},
        {{"--help"}, "emberfx-render: cannot write to standard output\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[0]);  // the reader is gone before anything is written
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const test::Run result = run_on(c.args, dir, in, ends[1]);
        ::close(in);
        ::close(ends[1]);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.message);
    }
}

// "--replay -" reads a regular file on standard input from where it
// stands, both times it is read: what comes before is no part of it.
TEST(Program, AStandardInputFileIsReadFromWhereItStands) {
    const auto dir = scratch_dir();
    test::write_file(dir / "s.txt", session_text);
    const std::string before = "# another session\nspawn fire 10 10\nupdate 0.5\nnot a call at all\n";
    test::write_file(dir / "after.txt", before + session_text);
    for (const std::string out : {"file.png", "file.gif"}) {
        const std::vector<std::string> args{"--size", "40x30", "--every", "1", "--replay", "s.txt", "--out", out};
        ASSERT_EQ(run(program, args, dir).status, 0);
    }
    for (const std::string out : {"input.png", "input.gif"}) {
        SCOPED_TRACE(out);
        const int in = ::open((dir / "after.txt").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::lseek(in, static_cast<off_t>(before.size()), SEEK_SET), static_cast<off_t>(before.size()));
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const test::Run result = run_on({"--size", "40x30", "--every", "1", "--replay", "-", "--out", out}, dir, in,
                                        null);
        ::close(in);
        ::close(null);
        EXPECT_EQ(result.status, 0) << result.err;
    }
    EXPECT_EQ(test::decode_png_file(dir / "input.png"), test::decode_png_file(dir / "file.png"));
    EXPECT_EQ(test::read_file(dir / "input.gif"), test::read_file(dir / "file.gif"));
}

// What a message echoes has its control bytes, DEL and bytes above ASCII
// escaped, wherever it comes from: a spawn's name, an option, a file name, a
// session's line.
TEST(Program, EchoedTextIsEscaped) {
    struct Case {
        std::vector<std::string> args;
        std::string session;  // s.txt, when not empty
        int status;
        std::string message;
    };
    const std::string usage_end = "\n\n" + render::usage();
    const std::vector<Case> cases{
        {{"f\x1b]0;x\x07og@3,4"}, "", 1, "no such ParticleSystem: f\\x1b]0;x\\x07og" + known_effects + "\n"},
        {{"fi\x7fre@3,4"}, "", 1, "no such ParticleSystem: fi\\x7fre" + known_effects + "\n"},
        {{"fi\xe2\x80\xaere@3,4"}, "", 1, "no such ParticleSystem: fi\\xe2\\x80\\xaere" + known_effects + "\n"},
        {{"--fr\x7fmes", "3"}, "", 2, "unknown option '--fr\\x7fmes'" + usage_end},
        {{"--frames", "1\x7f", "fire@1,2"}, "", 2, "--frames: not a whole number: '1\\x7f'" + usage_end},
        {{"--replay", "s\x7f.txt"}, "", 2, "s\\x7f.txt: No such file or directory\n"},
        {{"--replay", "s.txt"},
         "up\x7f"
         "date 0.1\n",
         2,
         "s.txt:1: unknown call 'up\\x7fdate' (the calls are spawn, reset, update, start, move, stop and remove)\n"},
        {{"--replay", "s.txt"},
         "\xef\xbb\xbfspawn fire 1 2\n",
         2,
         "s.txt:1: a byte-order mark (U+FEFF) at byte 1 of '\\xef\\xbb\\xbfspawn fire 1 2': calls are plain ASCII\n"},
        {{"--replay", "s.txt"},
         "spawn fi\x7fre 1 2\n",
         2,
         "s.txt:1: no such ParticleSystem: fi\\x7fre" + known_effects + "\n"},
    };
    for (const Case& c : cases) {
        const auto dir = scratch_dir();
        if (!c.session.empty()) {
            test::write_file(dir / "s.txt", c.session);
        }
        const test::Run result = run(program, c.args, dir);
        EXPECT_EQ(result.status, c.status) << c.message;
        EXPECT_EQ(result.err, "emberfx-render: " + c.message);
    }
}

TEST(Program, UnknownEffectExitsOneAndKeepsTheOldFile) {
    const auto dir = scratch_dir();
    test::write_file(dir / "emberfx.png", "old");
    const test::Run result = run(program, {"fire@1,2", "fog@3,4:5"}, dir);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "emberfx-render: no such ParticleSystem: fog" + known_effects + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(entries(dir), (std::set<std::string>{"emberfx.png"}));
    EXPECT_EQ(test::read_file(dir / "emberfx.png"), "old");
}

TEST(Program, UnwritableOutputExitsOneWithTheReason) {
    const auto dir = scratch_dir();
    std::filesystem::create_directory(dir / "taken");
    const std::vector<std::pair<std::string, std::string>> cases{
        {"missing/x.png", "missing/x.png: No such file or directory"},
        {"missing/x.gif", "missing/x.gif: No such file or directory"},
        {"taken", "taken: Is a directory"},
    };
    for (const auto& [out, message] : cases) {
        const test::Run result = run(program, {"--out", out, "--frames", "3", "fire@1,2"}, dir);
        EXPECT_EQ(result.status, 1) << out;
        EXPECT_EQ(result.err, "emberfx-render: " + message + "\n");
        EXPECT_EQ(entries(dir), (std::set<std::string>{"taken"})) << "no temporary left for " << out;
        EXPECT_TRUE(entries(dir / "taken").empty());
    }
}

TEST(Program, TwoRunsGiveIdenticalBytes) {
    const auto dir = scratch_dir();
    const std::vector<std::vector<std::string>> scenarios{
        {"--out", "one.png", "example@100,100", "firework@128,40:3", "swarm@50,200:60", "--frames", "150"},
        {"--out", "sheet.png", "--every", "25", "--size", "64x48", "rain@40,47", "sparks@30,30:10", "sparks@30,30:10"},
        {"--out", "anim.gif", "--every", "3", "--size", "64x48", "--scale", "1", "example@30,20", "rain@40,47:50"},
    };
    for (const auto& args : scenarios) {
        const std::string& out = args[1];
        ASSERT_EQ(run(program, args, dir).status, 0);
        const std::string first = test::read_file(dir / out);
        ASSERT_EQ(run(program, args, dir).status, 0);
        EXPECT_EQ(test::read_file(dir / out), first) << out;
        EXPECT_GT(first.size(), 8u);
    }
}

TEST(Program, ShowsProgressOnATerminalAndRemovesItsTemporaryWhenInterrupted) {
    const auto dir = scratch_dir();
    // A render far too long to finish, with its error stream on a terminal.
    std::vector<std::string> args = long_render();
    std::vector<char*> argv = test::argv_of(args);
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.c_str()) == 0) {
            ::execv(argv[0], argv.data());
        }
        ::_exit(127);
    }

    // The terminal may hand a progress line over in pieces, so read until one whole line has arrived.
    const std::string whole_line_end = " of 2000000000\x1b[K";
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (seen.find(whole_line_end) == seen.npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 100) > 0) {
            char buffer[256];
            const ssize_t n = ::read(terminal, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            seen.append(buffer, static_cast<std::size_t>(n));
        }
    }
    const std::set<std::string> during = entries(dir);
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(terminal);

    EXPECT_NE(seen.find("\remberfx-render: frame "), seen.npos) << "seen: " << seen;
    EXPECT_NE(seen.find(whole_line_end), seen.npos) << "seen: " << seen;
    ASSERT_EQ(during.size(), 1u);
    EXPECT_TRUE(during.begin()->starts_with("long.png.")) << *during.begin();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_TRUE(entries(dir).empty()) << "the temporary is removed, and no picture is written";
}

// An animation is written as it is made: the temporary of a render far
// too long to finish grows; the interruption removes it.
TEST(Program, AnAnimationIsWrittenAsItIsMade) {
    const auto dir = scratch_dir();
    std::vector<std::string> args{program,   "--size", "8x8",   "--frames", "2000000000",
                                  "--every", "1",      "--out", "long.gif", "sparks@4,4"};
    std::vector<char*> argv = test::argv_of(args);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 || ::chdir(dir.c_str()) != 0) {
            ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Sixteen times the buffer the file is written out through.
    constexpr std::uintmax_t grown = 1 << 20;
    std::uintmax_t size = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (size < grown && std::chrono::steady_clock::now() < deadline) {
        for (const std::string& name : entries(dir)) {
            std::error_code error;
            size = std::filesystem::file_size(dir / name, error);
        }
        ::usleep(10000);
    }
    const std::set<std::string> during = entries(dir);
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_GE(size, grown);
    ASSERT_EQ(during.size(), 1u);
    EXPECT_TRUE(during.begin()->starts_with("long.gif.")) << *during.begin();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_TRUE(entries(dir).empty()) << "the temporary is removed";
}

// A write that fails while the frames are written out, or at the end,
// ends the render with the output's name and the system's reason.
TEST(Program, AnAnimationThatCannotBeWrittenExitsOne) {
    const auto dir = scratch_dir();
    std::filesystem::create_symlink("/dev/full", dir / "full.gif");
    for (const std::string frames : {"3", "3000"}) {
        const test::Run result = run(
            program, {"--size", "64x64", "--frames", frames, "--every", "1", "--out", "full.gif", "sparks@32,32"}, dir);
        EXPECT_EQ(result.status, 1) << frames << " frames";
        EXPECT_EQ(result.err, "emberfx-render: full.gif: No space left on device\n") << frames << " frames";
    }
}

namespace {

// Started with SIGHUP ignored, as nohup starts it, the tool keeps it ignored
// and goes on rendering; a signal its caller did not ignore still ends it and
// removes the temporary.
TEST(Program, ASignalIgnoredAtStartStaysIgnored) {
    const auto dir = scratch_dir();
    std::vector<std::string> args = long_render();
    std::vector<char*> argv = test::argv_of(args);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 || ::chdir(dir.c_str()) != 0) {
            ::_exit(127);
        }
        ::signal(SIGHUP, SIG_IGN);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Rendering has begun once the temporary is there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (entries(dir).empty() && std::chrono::steady_clock::now() < deadline) {
        ::usleep(10000);
    }
    ASSERT_EQ(entries(dir).size(), 1u);
    ::kill(pid, SIGHUP);
    ::usleep(300000);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "SIGHUP ended it: status " << status;
    ::kill(pid, SIGTERM);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_TRUE(entries(dir).empty()) << "the temporary is removed";
}

}  // namespace
