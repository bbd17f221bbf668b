#include <session/call.h>
#include <session/line_reader.h>
#include <session/standard_output.h>
#include <session/writer.h>
#include <text/quote.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <system_error>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace session {

namespace {

// Held lines beyond this are written out at once, whatever the clock says.
constexpr std::size_t most_held = std::size_t{64} * 1024;

// The file at `path` opened for writing, its contents kept, and whether it
// was made here. -1 with errno when it cannot be.
std::pair<int, bool> open_kept(const std::string& path) {
    const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (made >= 0 || errno != EEXIST) {
        return {made, made >= 0};
    }
    const int existing = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (existing >= 0 || errno != ENOENT) {
        return {existing, false};
    }
    // A symbolic link to nothing yet: its target is made, as the shell's >
    // makes it, and is left (empty) if nothing is recorded, the link's name
    // being no name of it to remove.
    return {::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666), false};
}

// Appends `shown` (printable text) as comment lines of at most
// max_line_bytes each.
void append_comment(std::string& lines, std::string_view shown) {
    constexpr std::string_view mark = "# ";
    constexpr std::size_t room = max_line_bytes - mark.size();
    do {
        std::size_t cut = shown.size();
        if (cut > room) {
            cut = room;
            // Every backslash of printable text starts a \xNN of 4 bytes.
            const std::size_t backslash = shown.rfind('\\', cut - 1);
            if (backslash != std::string_view::npos && backslash + 4 > cut) {
                cut = backslash;
            }
            // After a blank in the last quarter of the line, if there is one.
            const std::size_t blank = shown.rfind(' ', cut - 1);
            if (blank != std::string_view::npos && blank + 1 >= room - room / 4) {
                cut = blank + 1;
            }
        }
        lines += mark;
        lines += shown.substr(0, cut);
        lines += '\n';
        shown.remove_prefix(cut);
    } while (!shown.empty());
}

}  // namespace

Writer::Writer(const std::string& path, std::string_view program, std::ostream& errors, Clock clock,
               std::chrono::milliseconds interval)
    : path_(path),
      program_(program),
      shown_path_(text::printable(path)),
      errors_(errors),
      clock_(std::move(clock)),
      interval_(interval) {
    if (names_standard_output(path)) {
        fd_ = STDOUT_FILENO;
        owned_ = false;
        // A standard output that is closed or read-only fails here, as a
        // file that cannot be opened.
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
            throw std::system_error(flags < 0 ? errno : EBADF, std::generic_category(),
                                    "cannot record to " + shown_path_);
        }
        return;
    }
    std::tie(fd_, made_) = open_kept(path);
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot record to " + shown_path_);
    }
}

Writer::~Writer() {
    flush();
    if (!owned_) {
        return;
    }
    ::close(fd_);
    if (!started_ && made_) {
        ::unlink(path_.c_str());
    }
}

void Writer::begin() {
    started_ = true;
    last_flush_ = clock_();
    // The old contents of a file go now, when there is a session to replace
    // them; standard output is written from where it stands.
    struct stat status {};
    if (owned_ && ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
        ::ftruncate(fd_, 0) != 0) {
        fail(std::strerror(errno));
        return;
    }
    held_ = header;
    held_ += preamble_;
    preamble_.clear();
}

void Writer::named(std::string_view word, std::string_view name, float x, float y) {
    if (!started_) {
        begin();
    }
    if (failed_ || full_) {
        return;
    }
    const std::size_t before = held_.size();
    if (word == "spawn") {
        append_spawn(held_, name, x, y);
    } else {
        append_start(held_, name, x, y);
    }
    if (held_.size() - before - 1 > max_line_bytes) {
        held_.resize(before);
        flush();
        if (!failed_) {
            fail("the " + std::string(word) + " of " + text::quoted(name) + " makes a line longer than " +
                 std::to_string(max_line_bytes) + " bytes");
        }
        return;
    }
    if (fits(before)) {
        added();
    }
}

template <class Append>
void Writer::hold(Append&& append) {
    if (!started_) {
        begin();
    }
    if (!failed_ && !full_) {
        const std::size_t before = held_.size();
        append(held_);
        if (fits(before)) {
            added();
        }
    }
}

void Writer::spawn(std::string_view name, float x, float y) {
    named("spawn", name, x, y);
}

void Writer::reset() {
    hold([](std::string& text) { append_reset(text); });
}

void Writer::update(float dt) {
    hold([dt](std::string& text) { append_update(text, dt); });
}

std::uint64_t Writer::start(std::string_view name, float x, float y) {
    named("start", name, x, y);
    return ++starts_;
}

void Writer::move(std::uint64_t start, float x, float y) {
    hold([&](std::string& text) { append_move(text, start, x, y); });
}

void Writer::stop(std::uint64_t start) {
    hold([start](std::string& text) { append_stop(text, start); });
}

void Writer::remove(std::uint64_t start) {
    hold([start](std::string& text) { append_remove(text, start); });
}

void Writer::comment(std::string_view note) {
    if (!started_) {
        append_comment(preamble_, text::printable(note));
    } else if (!failed_ && !full_) {
        const std::size_t before = held_.size();
        append_comment(held_, text::printable(note));
        if (fits(before)) {
            added();
        }
    }
}

bool Writer::fits(std::size_t before) {
    if (whole_ + held_.size() <= limit_) {
        return true;
    }
    // What was held before the line stays: the header and the comments
    // made before the first call among it.
    held_.resize(before);
    full_ = true;
    flush();
    return false;
}

void Writer::added() {
    const auto now = clock_();
    if (now - last_flush_ >= interval_ || held_.size() >= most_held) {
        flush();
    }
}

void Writer::flush() {
    if (failed_) {
        return;
    }
    last_flush_ = clock_();
    if (held_.empty()) {
        return;
    }
    // The held lines go out whole, however many writes that takes.
    std::size_t written = 0;
    int error = 0;
    while (written < held_.size() && error == 0) {
        const ssize_t n = ::write(fd_, held_.data() + written, held_.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            error = n == 0 ? EIO : errno;
        }
    }
    if (error == 0) {
        whole_ += held_.size();
        held_.clear();
        return;
    }
    // A write that failed part of the way (a disk that filled up) may have
    // left half a line: a file opened here is cut back to the whole lines
    // it holds. Standard output is not: what it holds is not all this
    // writer's.
    const std::size_t last_newline = std::string_view(held_).substr(0, written).rfind('\n');
    const std::size_t kept = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    if (owned_ && kept != written && ::ftruncate(fd_, static_cast<off_t>(whole_ + kept)) != 0) {
        // Not a regular file (a pipe, a device): what went out stays out.
    }
    fail(std::strerror(error));
}

void Writer::fail(std::string_view reason) {
    failed_ = true;
    held_.clear();
    held_.shrink_to_fit();
    errors_ << program_ << ": cannot write the session to " << shown_path_ << ": " << reason << "\n";
    errors_.flush();
}

}  // namespace session
