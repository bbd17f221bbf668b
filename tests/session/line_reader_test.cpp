// Reading the lines of a session: across the reads of a file or a pipe, with
// a limit, and the refusal of what is no session as soon as it is read.

#include <session/call.h>
#include <session/line_reader.h>

#include <support/expect_error.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Both ends of a pipe, closed at the end.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        if (::pipe(ends) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~Pipe() {
        ::close(read);
        ::close(write);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void put(std::string_view bytes) const { EXPECT_EQ(::write(write, bytes.data(), bytes.size()), std::ssize(bytes)); }
    void close_write() {
        ::close(write);
        write = -1;
    }
};

// A temporary file holding `bytes`, open for reading.
struct TempFile {
    std::FILE* file = std::tmpfile();
    explicit TempFile(std::string_view bytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fflush(file);
        std::rewind(file);
    }
    ~TempFile() { std::fclose(file); }  // NOLINT(cppcoreguidelines-owning-memory): from tmpfile
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    int fd() const { return ::fileno(file); }
};

std::vector<std::string> all_lines(session::LineReader& reader) {
    std::vector<std::string> lines;
    while (const std::optional<std::string_view> line = reader.next()) {
        lines.emplace_back(*line);
    }
    return lines;
}

}  // namespace

TEST(LineReader, GivesEveryLineOfATextOrAFileAcrossItsReads) {
    // Lines of every length up to the longest, so that some cross the end of
    // a read buffer; the last one without its '\n'.
    std::string text;
    std::vector<std::string> lines;
    for (std::size_t length = 0; text.size() < 3 * session::LineReader::buffer_bytes; length = (length + 97) % 4097) {
        lines.push_back(std::string(length, static_cast<char>('a' + length % 26)));
        text += lines.back() + "\n";
    }
    lines.push_back(std::string(session::max_line_bytes, 'z'));
    text += lines.back();

    session::LineReader from_text(text);
    EXPECT_EQ(all_lines(from_text), lines);
    EXPECT_EQ(from_text.line_number(), lines.size());
    EXPECT_EQ(from_text.bytes(), text.size());

    const TempFile file(text);
    session::LineReader from_file(file.fd());
    EXPECT_EQ(all_lines(from_file), lines);
    EXPECT_EQ(from_file.bytes(), text.size());

    // With a limit, the lines of that many bytes only.
    ASSERT_EQ(::lseek(file.fd(), 0, SEEK_SET), 0);
    session::LineReader limited(file.fd(), lines[0].size() + 1 + lines[1].size() + 1 + 3);
    EXPECT_EQ(all_lines(limited), (std::vector<std::string>{lines[0], lines[1], lines[2].substr(0, 3)}));

    session::LineReader empty("");
    EXPECT_FALSE(empty.next().has_value());
    session::LineReader blank_lines("\n\n");
    EXPECT_EQ(all_lines(blank_lines), (std::vector<std::string>{"", ""}));
}

TEST(LineReader, RefusesANulByteOrAnOverLongLineAtItsLine) {
    struct Case {
        std::string text;
        std::uint64_t line;
        std::string message;
    };
    const std::string longest(session::max_line_bytes, 'x');
    const std::string start(64, 'x');
    const std::vector<Case> cases{
        {std::string("reset\n\0\n", 8), 2, "a NUL byte at byte 1 of '\\x00': sessions are text"},
        {std::string("reset\nupdate 1\0", 15), 2, "a NUL byte at byte 9 of 'update 1\\x00': sessions are text"},
        {"# comment\n" + longest + "\n" + longest + "x\n", 3,
         "a line longer than 4096 bytes, starting '" + start + "'"},
        {longest + "y", 1, "a line longer than 4096 bytes, starting '" + start + "'"},
        {std::string(longest.size() - 1, 'x') + std::string(1, '\0'), 1,
         "a NUL byte at byte 4096 of '" + start + "' (cut at 64 of 4096 bytes): sessions are text"},
        {longest + std::string(1, '\0'), 1, "a line longer than 4096 bytes, starting '" + start + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        session::LineReader reader(c.text);
        test::expect_error<session::FormatError>([&] { all_lines(reader); }, c.message);
        EXPECT_EQ(reader.line_number(), c.line);
    }
}

// From a pipe that stays open, what is no session is refused once its bytes
// are in, without waiting for the rest: reading /dev/zero or an endless line
// ends at once.
TEST(LineReader, RefusesAsSoonAsTheBytesAreRead) {
    for (const std::string& bytes : {std::string("update 0.5\nup\0", 14), "update 0.5\n" + std::string(5000, 'u')}) {
        Pipe pipe;
        pipe.put(bytes);
        session::LineReader reader(pipe.read);
        EXPECT_EQ(reader.next(), std::optional<std::string_view>("update 0.5"));
        EXPECT_THROW(reader.next(), session::FormatError);
        EXPECT_EQ(reader.line_number(), 2u);
    }
    // A line is handed over once its '\n' is in.
    Pipe pipe;
    pipe.put("update 0.5\nreset");
    session::LineReader reader(pipe.read);
    EXPECT_EQ(reader.next(), std::optional<std::string_view>("update 0.5"));
    pipe.put("\n");
    EXPECT_EQ(reader.next(), std::optional<std::string_view>("reset"));
    pipe.close_write();
    EXPECT_FALSE(reader.next().has_value());
}

TEST(LineReader, AReadThatFailsThrowsItsReason) {
    const int directory = ::open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    session::LineReader reader(directory);
    try {
        reader.next();
        ADD_FAILURE() << "nothing was thrown";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::is_a_directory);
    }
    ::close(directory);
}
