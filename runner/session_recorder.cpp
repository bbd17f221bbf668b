#include "session_recorder.h"

#include <session/call.h>
#include <text/quote.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <system_error>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Held lines beyond this are written out at once, whatever the clock says.
constexpr std::size_t most_held = std::size_t{64} * 1024;

}  // namespace

namespace {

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

}  // namespace

SessionRecorder::SessionRecorder(const std::string& path, std::ostream& errors, Clock clock,
                                 std::chrono::milliseconds interval)
    : path_(path), shown_path_(text::printable(path)), errors_(errors), clock_(std::move(clock)), interval_(interval) {
    std::tie(fd_, made_) = open_kept(path);
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot record to " + shown_path_);
    }
}

SessionRecorder::~SessionRecorder() {
    flush();
    ::close(fd_);
    if (!started_ && made_) {
        ::unlink(path_.c_str());
    }
}

void SessionRecorder::start() {
    started_ = true;
    last_flush_ = clock_();
    // The old contents of a file go now, when there is a session to replace them.
    struct stat status {};
    if (::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 && ::ftruncate(fd_, 0) != 0) {
        fail(errno);
        return;
    }
    held_ = session::header;
    held_ += preamble_;
    preamble_.clear();
}

void SessionRecorder::spawn(std::string_view name, float x, float y) {
    if (!started_) {
        start();
    }
    if (!failed_) {
        session::append_spawn(held_, name, x, y);
        added();
    }
}

void SessionRecorder::reset() {
    if (!started_) {
        start();
    }
    if (!failed_) {
        session::append_reset(held_);
        added();
    }
}

void SessionRecorder::update(float dt) {
    if (!started_) {
        start();
    }
    if (!failed_) {
        session::append_update(held_, dt);
        added();
    }
}

void SessionRecorder::comment(std::string_view text) {
    const std::string line = "# " + text::printable(text) + "\n";
    if (!started_) {
        preamble_ += line;
    } else if (!failed_) {
        held_ += line;
        added();
    }
}

void SessionRecorder::added() {
    const auto now = clock_();
    if (now - last_flush_ >= interval_ || held_.size() >= most_held) {
        flush();
    }
}

void SessionRecorder::flush() {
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
    // left half a line: the file is cut back to the whole lines it holds.
    const std::size_t last_newline = std::string_view(held_).substr(0, written).rfind('\n');
    const std::size_t kept = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    if (kept != written && ::ftruncate(fd_, static_cast<off_t>(whole_ + kept)) != 0) {
        // Not a regular file (a pipe, a device): what went out stays out.
    }
    fail(error);
}

void SessionRecorder::fail(int error) {
    failed_ = true;
    held_.clear();
    held_.shrink_to_fit();
    errors_ << "flarebox: cannot write the session to " << shown_path_ << ": " << std::strerror(error) << "\n";
    errors_.flush();
}
